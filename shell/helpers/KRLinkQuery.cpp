#include "shell/helpers/KRLinkQuery.h"

#include <QStringDecoder>
#include <QStringList>

#include "shell/helpers/StringExtensions.h"

QString KRLinkQuery::percentDecoded(const QString& text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    // Escapes are decoded run by run; the characters between them are kept as
    // they are, whatever they are (a link may carry text that UTF-8 cannot).
    QString decoded;
    decoded.reserve(text.size());
    QByteArray run;
    const auto flush = [&]() {
        if (run.isEmpty())
            return true;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded += decoder.decode(run);
        run.clear();
        return !decoder.hasError();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 2 < text.size() && kr_hexDigitValue(text.at(i + 1)) >= 0 &&
            kr_hexDigitValue(text.at(i + 2)) >= 0) {
            run.append(char(kr_hexDigitValue(text.at(i + 1)) * 16 + kr_hexDigitValue(text.at(i + 2))));
            i += 2;
            continue;
        }
        if (!flush())
            return text;
        decoded += text.at(i);
    }
    return flush() ? decoded : text;
}

std::optional<QString> KRLinkQuery::queryArgument(const QString& url, const QString& name)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0 || question == url.size() - 1)
        return std::nullopt;
    const QStringList pieces = url.mid(question + 1).split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0 || piece.left(equals) != name)
            continue;
        QString value = piece.mid(equals + 1);
        const qsizetype hash = value.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            value.truncate(hash);
        return percentDecoded(value);
    }
    return std::nullopt;
}
