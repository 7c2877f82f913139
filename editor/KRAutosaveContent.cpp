/*
 * Turns an autosave payload into a plain value and moves that value to and from a text form, its
 * fingerprint. fromPayload fills the parts leniently, with empty or zero standing in for what is
 * absent, while fromFingerprint is strict and gives nothing as soon as one part has the wrong JSON
 * type. The two directions of the text form depend on each other: fingerprint writes seven values
 * in a fixed order and fromFingerprint reads them back by index.
 */
#include "editor/KRAutosaveContent.h"

#include <atomic>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Shared by the whole process and atomic, so that encodings on different threads are all counted.
std::atomic<quint64> encodedFingerprints{0};

// A null string and an empty one are the same part.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

std::optional<QStringList> stringsOf(const QJsonValue& value)
{
    // One item of another type refuses the whole list: ["a", 1] gives nothing rather than "a"
    // alone. An empty array is valid and gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

} // namespace

KRAutosaveContent KRAutosaveContent::fromPayload(const QVariantMap& payload, const QString& siteID)
{
    KRAutosaveContent content;
    content.m_siteID = textOrEmpty(siteID);
    content.m_title = textOrEmpty(payload.value(QStringLiteral("title")).toString());
    content.m_text = textOrEmpty(payload.value(QStringLiteral("text")).toString());
    content.m_summary = textOrEmpty(payload.value(QStringLiteral("summary")).toString());
    content.m_categories = payload.value(QStringLiteral("categories")).toStringList();
    content.m_crosspostServices = payload.value(QStringLiteral("crosspost_services")).toStringList();
    // A missing or unreadable count becomes 0.
    content.m_attachmentCount = payload.value(QStringLiteral("attachment_count")).toLongLong();
    return content;
}

std::optional<KRAutosaveContent> KRAutosaveContent::fromFingerprint(const QString& fingerprint)
{
    const QJsonDocument document = QJsonDocument::fromJson(fingerprint.toUtf8());
    const QJsonArray values = document.array();
    // Text that does not parse leaves a null document whose array is empty, so taking the array
    // before this check does no harm.
    if (!document.isArray() || values.size() != 7)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        if (!values.at(i).isString())
            return std::nullopt;
    }
    const std::optional<QStringList> categories = stringsOf(values.at(4));
    const std::optional<QStringList> services = stringsOf(values.at(5));
    // JSON has a single number type, so isDouble() also accepts whole numbers.
    if (!categories || !services || !values.at(6).isDouble())
        return std::nullopt;
    KRAutosaveContent content;
    content.m_siteID = values.at(0).toString();
    content.m_title = values.at(1).toString();
    content.m_text = values.at(2).toString();
    content.m_summary = values.at(3).toString();
    content.m_categories = *categories;
    content.m_crosspostServices = *services;
    content.m_attachmentCount = values.at(6).toInteger();
    return content;
}

QString KRAutosaveContent::fingerprint() const
{
    ++encodedFingerprints;
    // The order is the format: strings at 0 to 3, lists at 4 and 5, the count at 6. A change here
    // needs the same change in fromFingerprint, and fingerprints stored earlier would no longer
    // read back correctly.
    const QJsonArray values{
        m_siteID,
        m_title,
        m_text,
        m_summary,
        QJsonArray::fromStringList(m_categories),
        QJsonArray::fromStringList(m_crosspostServices),
        m_attachmentCount,
    };
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

quint64 KRAutosaveContent::encodedFingerprintCount()
{
    return encodedFingerprints.load();
}
