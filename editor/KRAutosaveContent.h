#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a server autosave sends of a post, and the site it goes to. Two
// contents are the same exactly when their fingerprints are, but comparing
// them part by part costs one comparison of the texts (none when their lengths
// differ), where a fingerprint encodes the whole text: the editor asks at
// every key whether its content is still the one last saved.
class KRAutosaveContent
{
public:
    KRAutosaveContent() = default;
    // "title", "text", "summary", "categories", "crosspost_services" and "attachment_count".
    static KRAutosaveContent fromPayload(const QVariantMap& payload, const QString& siteID);
    // Reads a fingerprint back; nothing when the text is not one.
    static std::optional<KRAutosaveContent> fromFingerprint(const QString& fingerprint);

    // One compact JSON array: the site, title, text, summary, categories,
    // cross-posting services and the number of attachments.
    QString fingerprint() const;
    // How many fingerprints the process has encoded so far: each one costs a
    // pass over the whole text.
    static quint64 encodedFingerprintCount();

    bool operator==(const KRAutosaveContent& other) const = default;

private:
    QString m_siteID;
    QString m_title;
    QString m_text;
    QString m_summary;
    QStringList m_categories;
    QStringList m_crosspostServices;
    qint64 m_attachmentCount = 0;
};
