#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Finds the <link> elements of a weblog's home page whose "rel" holds a given
// token ("EditURI", "micropub", "authorization_endpoint", "token_endpoint").
// The page is rewritten as XHTML by HTML Tidy first, since real pages are rarely
// well-formed.
class KRXMLLinkParser
{
public:
    // Pages above this size are not read.
    static constexpr qsizetype kMaxPageBytes = 16 * 1024 * 1024;

    // `pageURL` is the page's own address: relative hrefs are resolved against it.
    // Only hrefs that resolve to http or https URLs are kept, in document order.
    // A page that is not UTF-8 gives nothing.
    static KRXMLLinkParser parsedResponseFromData(const QByteArray& data, const QString& relValue,
                                                  const QString& pageURL);

    // The page as XHTML, or a null text when HTML Tidy could not read it or the
    // page is beyond the limits below.
    static QString tidiedXHTML(const QByteArray& data);

    // Nesting of elements that need an end tag, and attributes of one element,
    // beyond anything a real page has: Tidy's parser recurses per level and
    // checks attributes pairwise, so a page past these is refused unread.
    static constexpr int kMaxPageDepth = 512;
    static constexpr int kMaxPageAttributes = 256;
    // A cheap scan of the raw page against those limits.
    static bool isWithinPageLimits(QByteArrayView page);

    QString relValue() const { return m_relValue; }
    const QStringList& foundURLs() const { return m_foundURLs; }

private:
    QString m_relValue;
    QStringList m_foundURLs;
};
