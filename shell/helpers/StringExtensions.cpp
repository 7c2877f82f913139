#include "shell/helpers/StringExtensions.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringView>

#include "platform/UrlOpener.h"

namespace {

bool keepsUnencoded(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace

QString kr_urlEncoded(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(text.size() * 3);
    for (const char32_t ucs4 : QStringView(text).toUcs4()) {
        const QString character = QString::fromUcs4(&ucs4, 1);
        if (keepsUnencoded(ucs4)) {
            result += character;
            continue;
        }
        for (const char byte : character.toUtf8()) {
            const auto value = static_cast<unsigned char>(byte);
            result += QLatin1Char('%');
            result += QLatin1Char(hex[value >> 4]);
            result += QLatin1Char(hex[value & 0xF]);
        }
    }
    return result;
}

QString kr_stripHTML(const QString& text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString result = text;
    for (;;) {
        const QRegularExpressionMatch match = tag.match(result);
        if (!match.hasMatch())
            return result;
        result.remove(match.capturedStart(), match.capturedLength());
    }
}

QString kr_stringEscapingQuotes(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return result;
}

QString qb_contentType(const QString& fileNameOrPath)
{
    const QString name = lastPathComponent(fileNameOrPath);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.name();
}

QString qb_escapedMultipartFilename(const QString& fileNameOrPath)
{
    QString name = lastPathComponent(fileNameOrPath);
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return name;
}

QString qb_openInBrowserString()
{
    const QString browser = UrlOpener::current().defaultBrowserName();
    for (const char* name : {"Chrome", "Firefox", "Safari", "Arc", "Dia"}) {
        if (browser.contains(QLatin1String(name), Qt::CaseSensitive))
            return QStringLiteral("Open in %1").arg(QLatin1String(name));
    }
    return QStringLiteral("Open in Browser");
}
