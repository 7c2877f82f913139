// libxml2's allocations counted from the first one on, so that a document the
// parser builds behind our back shows as blocks still alive. Its own program:
// the counting has to be in place before libxml2 allocates anything.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include "shell/weblog/KRXMLLinkParser.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRSDParser.h"
#include "shell/weblog/SafeXMLParser.h"

namespace {

// Blocks handed out by the functions below and not yet freed; atomic, so that calls from several
// threads are counted correctly.
std::atomic<long> liveBlocks{0};

void* countedMalloc(size_t size)
{
    void* block = std::malloc(size);
    if (block)
        ++liveBlocks;
    return block;
}

void* countedRealloc(void* block, size_t size)
{
    // Only a null block makes a new one. A resized or moved block is still one block, and a failed
    // resize leaves the old one alive, so neither changes the count.
    void* moved = std::realloc(block, size);
    if (!block && moved)
        ++liveBlocks;
    return moved;
}

void countedFree(void* block)
{
    if (block)
        --liveBlocks;
    std::free(block);
}

char* countedStrdup(const char* text)
{
    // The copy is later released through countedFree, so leaving it out here would push the count
    // down.
    char* copy = strdup(text);
    if (copy)
        ++liveBlocks;
    return copy;
}

// Keeps nothing of what it is told, so the direct parses below add no blocks of a handler's own.
class Nothing : public SafeXMLParser::Handler
{
    void startElement(QByteArrayView, const SafeXMLParser::Attributes&) override {}
    void endElement(QByteArrayView) override {}
    void characters(QByteArrayView) override {}
};

} // namespace

TEST(SafeXMLParserMemoryTest, DocumentsWithADoctypeLeaveNothingBehind)
{
    const QByteArray subset = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"text\"><!ENTITY f \"more\">"
                              "<!ATTLIST api name CDATA \"Blogger\">]>";
    const QByteArray rsd = subset + "<rsd><service><apis><api apiLink=\"http://a.example/\"/></apis></service></rsd>";
    const QByteArray answer = subset + "<methodResponse><params><param><value>&e;</value></param></params></methodResponse>";
    const QByteArray page = "<!DOCTYPE html [<!ENTITY e \"text\"><!ENTITY f \"more\">]><html><head>"
                            "<link rel=\"EditURI\" href=\"http://a.example/rsd\"></head></html>";
    const auto parseAll = [&] {
        KRXMLRSDParser::parsedResponseFromData(rsd);
        KRXMLRPCParser::parsedResponseFromData(answer);
        // Finding the one link shows that the parser got past the doctype and read the page, so
        // the count is not level merely because nothing was parsed.
        EXPECT_EQ(KRXMLLinkParser::parsedResponseFromData(page, QStringLiteral("EditURI"), QString()).foundURLs().size(), 1);
        Nothing nothing;
        SafeXMLParser::parse(rsd, nothing, 1 << 20, SafeXMLParser::Doctype::Ignore);
        SafeXMLParser::parse(answer, nothing, 1 << 20, SafeXMLParser::Doctype::Refuse);
    };
    parseAll(); // the parser's own tables, made once
    const long before = liveBlocks.load();
    // A block lost in each round would leave the count 20 higher, so even a small leak shows.
    for (int i = 0; i < 20; ++i)
        parseAll();
    EXPECT_EQ(liveBlocks.load(), before);
}

int main(int argc, char** argv)
{
    // countedMalloc is passed twice because libxml2 takes a separate allocator for blocks that
    // hold no pointers; both kinds must be counted, since countedFree releases both.
    xmlGcMemSetup(countedFree, countedMalloc, countedMalloc, countedRealloc, countedStrdup);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
