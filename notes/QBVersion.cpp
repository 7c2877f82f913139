/*
 * Turns the service's parsed answer into versions ready to show, opening cipher text on the way,
 * and shortens texts for the rows. An answer of another shape gives an empty list, and a malformed
 * item is skipped without losing the others.
 */
#include "notes/QBVersion.h"

#include <algorithm>

#include "notes/QBNote.h"
#include "platform/DateUtilities.h"

namespace {

constexpr int kRowTextLength = 400;

} // namespace

QList<QBVersion> QBVersion::versionsFromAnswer(const QVariant& parsed, const QBNote& note, const QString& secretKey)
{
    QList<QBVersion> versions;
    if (parsed.typeId() != QMetaType::QVariantMap)
        return versions;
    const QVariant items = parsed.toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return versions;
    for (const QVariant& item : items.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = item.toMap();
        const QVariant content = map.value(QStringLiteral("content_text"));
        if (content.typeId() != QMetaType::QString || content.toString().isEmpty())
            continue;
        QBVersion version;
        // A version without a usable id gets 0 and is still listed.
        version.versionID = QBNote::idFromValue(map.value(QStringLiteral("id"))).value_or(0);
        version.text = content.toString();
        // Cipher text that does not open stays in `text`; only for an encrypted note is it also
        // marked unreadable.
        if (QBNote::isCipherText(version.text)) {
            if (const std::optional<QString> opened = QBNote::decryptText(version.text, secretKey))
                version.text = *opened;
            else if (note.isEncrypted)
                version.isUnreadable = true;
        }
        // Cipher text can open into an empty string, which the check on the raw content cannot
        // catch.
        if (version.text.isEmpty())
            continue;
        version.createdAt = DateUtilities::dateFromRFC3339(map.value(QStringLiteral("date_published")).toString());
        versions.append(version);
    }
    // Latest first; versions without a date go last, in the order given.
    std::stable_sort(versions.begin(), versions.end(), [](const QBVersion& a, const QBVersion& b) {
        // Validity is compared before the dates: undated, March, May becomes May, March, undated.
        if (a.createdAt.isValid() != b.createdAt.isValid())
            return a.createdAt.isValid();
        return a.createdAt > b.createdAt;
    });
    return versions;
}

QString QBVersion::rowText(const QString& text)
{
    // 400 characters stay whole; 401 become the first 400 and three dots.
    if (text.size() <= kRowTextLength)
        return text;
    return text.left(kRowTextLength) + QStringLiteral("...");
}
