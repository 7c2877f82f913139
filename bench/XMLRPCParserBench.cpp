// XML-RPC answers (recent posts, terms, media lists) reach a megabyte; parsing
// one must stay well above 50 MB/s.

#include <benchmark/benchmark.h>

#include "shell/weblog/KRXMLRPCParser.h"

// Appends whole struct entries until the body reaches 1 MiB, so it overshoots by less than one
// entry plus the closing tags. Each entry mixes strings, integers, an escaped ampersand, a nested
// array and a value without a type element, so that the parser is not timed on plain text alone.
static QByteArray megabyteResponse()
{
    QByteArray body = "<?xml version=\"1.0\" "
                      "encoding=\"UTF-8\"?>\n<methodResponse>\n<params>\n<param><value><array><data>\n";
    // The size ends the loop; i only numbers the entries.
    for (int i = 0; body.size() < 1024 * 1024; ++i) {
        body += "<value><struct>\n"
                "<member><name>term_id</name><value><string>" +
                QByteArray::number(i) +
                "</string></value></member>\n"
                "<member><name>name</name><value><string>Category &amp; " +
                QByteArray::number(i) +
                "</string></value></member>\n"
                "<member><name>count</name><value><int>" +
                QByteArray::number(i * 7) +
                "</int></value></member>\n"
                "<member><name>description</name><value><string>Posts about things, places and "
                "people.</string></value></member>\n"
                "<member><name>meta</name><value><array><data><value><boolean>1</boolean></"
                "value><value>untyped</value>"
                "</data></array></value></member>\n"
                "</struct></value>\n";
    }
    body += "</data></array></value></param>\n</params>\n</methodResponse>\n";
    return body;
}

static void BM_ParseMegabyteResponse(benchmark::State& state)
{
    // Built once, outside the timed loop.
    const QByteArray body = megabyteResponse();
    for (auto _ : state) {
        const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(body);
        // Using the result keeps the optimizer from dropping the parse.
        benchmark::DoNotOptimize(parser.responseParams().size());
    }
    // Counted in 64 bits: 2,048 rounds of 1 MiB already pass a signed 32-bit integer.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_ParseMegabyteResponse)->Unit(benchmark::kMillisecond);
