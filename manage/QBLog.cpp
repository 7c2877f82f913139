/*
 * Turns the parsed answer of a log request into entries, taking a field only when it has the
 * expected JSON type, so a malformed field costs its default and not the whole entry.
 */
#include "manage/QBLog.h"

#include "platform/DateUtilities.h"

std::optional<QList<QBLog>> QBLog::logsFromJSON(const QVariant& parsed)
{
    if (parsed.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList elements = parsed.toList();
    QList<QBLog> logs;
    logs.reserve(elements.size());
    for (const QVariant& element : elements) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = element.toMap();
        QBLog log;
        const QVariant date = item.value(QStringLiteral("date"));
        // A missing or non-string date leaves the entry with an invalid QDateTime, while its
        // message and flag are still read.
        if (date.typeId() == QMetaType::QString)
            log.date = DateUtilities::dateFromRFC3339(date.toString());
        const QVariant message = item.value(QStringLiteral("message"));
        if (message.typeId() == QMetaType::QString)
            log.message = message.toString();
        // Only a JSON true counts: 1 or "true" is of another type and gives false.
        log.isError = item.value(QStringLiteral("is_error")).typeId() == QMetaType::Bool
                      && item.value(QStringLiteral("is_error")).toBool();
        logs << log;
    }
    return logs;
}
