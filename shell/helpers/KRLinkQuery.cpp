#include "shell/helpers/KRLinkQuery.h"

#include <algorithm>
#include <string>

#include <QStringDecoder>
#include <QStringTokenizer>

#include "shell/helpers/StringExtensions.h"

namespace {

// The escapes of `text` decoded, in one pass: each run of escapes as UTF-8 on
// its own, the characters between them kept as they are, whatever they are (a
// link may carry text that UTF-8 cannot). Nothing when a run is not UTF-8.
std::optional<QString> decodeEscapes(QStringView text)
{
    // An escape is three units and gives at most one: the text's length is enough.
    QString decoded(text.size(), Qt::Uninitialized);
    QChar* out = decoded.data();
    std::string run;
    bool runIsASCII = true;
    const auto flush = [&] {
        if (run.empty())
            return true;
        if (runIsASCII) {
            for (const char byte : run)
                *out++ = QLatin1Char(byte);
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out = decoder.appendToBuffer(out, QByteArrayView(run.data(), qsizetype(run.size())));
            if (decoder.hasError())
                return false;
        }
        run.clear();
        runIsASCII = true;
        return true;
    };
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (text[i] == QLatin1Char('%') && i + 2 < size) {
            const int high = kr_hexDigitValue(text[i + 1]);
            const int low = high < 0 ? -1 : kr_hexDigitValue(text[i + 2]);
            if (low >= 0) {
                const char byte = char(high * 16 + low);
                run.push_back(byte);
                runIsASCII = runIsASCII && high < 8;
                i += 3;
                continue;
            }
        }
        if (!flush())
            return std::nullopt;
        // Up to the next "%" (or the "%" that begins no escape), as written.
        qsizetype end = text.indexOf(QLatin1Char('%'), i + 1);
        if (end < 0)
            end = size;
        std::copy(text.begin() + i, text.begin() + end, out);
        out += end - i;
        i = end;
    }
    if (!flush())
        return std::nullopt;
    decoded.truncate(out - decoded.constData());
    return decoded;
}

QString percentDecodedView(QStringView text)
{
    if (!text.contains(QLatin1Char('%')))
        return text.toString();
    std::optional<QString> decoded = decodeEscapes(text);
    return decoded ? std::move(*decoded) : text.toString();
}

} // namespace

QString KRLinkQuery::percentDecoded(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    std::optional<QString> decoded = decodeEscapes(text);
    return decoded ? std::move(*decoded) : text;
}

std::optional<QString> KRLinkQuery::queryArgument(const QString& url, const QString& name)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0 || question == url.size() - 1)
        return std::nullopt;
    // Read in place: the value of a long link is copied once, as it is decoded.
    for (QStringView piece : QStringView(url).mid(question + 1).tokenize(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0 || piece.left(equals) != name)
            continue;
        QStringView value = piece.mid(equals + 1);
        const qsizetype hash = value.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            value.truncate(hash);
        return percentDecodedView(value);
    }
    return std::nullopt;
}
