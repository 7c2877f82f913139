#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class QBNote;

// One earlier version of a note, as the service keeps it, with its text in
// plain text when it opened under the notes key.
class QBVersion
{
public:
    qint64 versionID = 0;
    QString text;
    // Invalid when the service gave no readable date.
    QDateTime createdAt;
    // Cipher text of an encrypted note that did not open under the key: `text`
    // holds it unchanged, and the version cannot be restored.
    bool isUnreadable = false;

    // The versions of `note` in the service's list answer, latest first.
    // A text is cipher text only when it is strict Base64 of a sealed box (nonce,
    // at least an empty ciphertext, tag); it is opened under `secretKey`. Texts
    // that are not cipher text are shown as they are. Cipher text that does not
    // open counts as unreadable for an encrypted note, and as plain text for a
    // plain one. Versions without text are left out.
    static QList<QBVersion> versionsFromAnswer(const QVariant& parsed, const QBNote& note, const QString& secretKey);
    // The text a row shows: at most 400 characters, then "...".
    static QString rowText(const QString& text);
};
