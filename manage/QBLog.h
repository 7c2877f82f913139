#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// One entry of the blog's publishing log.
struct QBLog
{
    // Invalid when the service's date could not be read.
    QDateTime date;
    QString message;
    bool isError = false;

    bool operator==(const QBLog& other) const = default;

    // A log answer's entries in the service's order (newest first); nothing when
    // the answer is not a JSON array. Elements that are no object are skipped.
    static std::optional<QList<QBLog>> logsFromJSON(const QVariant& parsed);
};
