/*
 * Appends each record to a file whose name is built from the log name and the local date.
 * logFields() flattens its fields to one line and passes it to logText(), which takes the lock,
 * clears old files and then writes. A file that cannot be opened loses the record without telling
 * the caller.
 */
#include "shell/accounts/QBLogFile.h"

#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "platform/AppFolders.h"
#include "platform/Clock.h"
#include "shell/accounts/KRAccount.h"

namespace {

// One lock for every log: the clean-up and each append happen whole.
std::mutex g_logMutex;

} // namespace

QString QBLogFile::singleLineString(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Tabs go too, because logFields() uses them as separators.
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return line.isNull() ? QStringLiteral("") : line;
}

QString QBLogFile::dateStringForDate(const QDateTime& date)
{
    // The C locale keeps the digits ASCII whatever the user's language.
    return QLocale::c().toString(date.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
}

QString QBLogFile::safeLogName(const QString& name)
{
    QString safe;
    // Works by code point, so a symbol outside the basic plane gives one dash, not two. "web/api
    // 2" becomes "web-api-2", and "web api 2" shares that file.
    for (const char32_t codePoint : name.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        const bool alphanumeric = QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)
                                  || category == QChar::Number_Letter || category == QChar::Number_Other;
        if (alphanumeric || codePoint == U'.' || codePoint == U'-' || codePoint == U'_')
            safe += QString::fromUcs4(&codePoint, 1);
        else
            safe += QLatin1Char('-');
    }
    return safe;
}

bool QBLogFile::isSafeLogFileToDelete(const QString& path)
{
    return AppFolders::isSafeFileToDelete(path, KRAccount::logsFolder(), QStringLiteral("txt"));
}

void QBLogFile::cleanupOldLogs()
{
    const QString folder = KRAccount::logsFolder();
    const QDateTime cutoff = Clock::current().now().addSecs(-kRetentionSeconds);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The listing includes folders and foreign files, so age alone is not enough: the path
        // check must agree before anything is deleted.
        if (entry.lastModified() < cutoff && isSafeLogFileToDelete(entry.absoluteFilePath()))
            QFile::remove(entry.absoluteFilePath());
    }
}

void QBLogFile::logText(const QString& text, const QString& name)
{
    if (name.isEmpty())
        return;
    // The mutex is not recursive: cleanupOldLogs() takes no lock itself, and would deadlock here
    // if it did.
    std::lock_guard guard(g_logMutex);
    cleanupOldLogs();
    const QString path = KRAccount::logsFolder() + QLatin1Char('/') + safeLogName(name) + QLatin1Char('-')
                         + dateStringForDate(Clock::current().now()) + QStringLiteral(".txt");
    QString record = text;
    // Text that already ends in a line break gets no second one; an empty text becomes a blank
    // line.
    if (!record.endsWith(QLatin1Char('\n')))
        record += QLatin1Char('\n');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(record.toUtf8());
}

void QBLogFile::logFields(const QStringList& fields, const QString& name)
{
    QStringList lines;
    for (const QString& field : fields)
        lines << singleLineString(field);
    logText(lines.join(QLatin1Char('\t')), name);
}
