#include "shell/helpers/KRLinkQuery.h"

#include <QStringDecoder>
#include <QStringList>

QString KRLinkQuery::percentDecoded(const QString& text)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? text : decoded;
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
