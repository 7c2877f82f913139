#pragma once

#include <vector>

#include <QList>
#include <QTimeZone>

#include "transfer/KRExportController.h"

class QIODevice;

// The blog as one WordPress eXtended RSS file (WXR 1.2): an item per post with
// its source text, and an attachment item per upload pointing at its address.
// Files are not fetched.
class KRWordPressExportController : public KRExportController
{
    Q_OBJECT

public:
    using KRExportController::KRExportController;

    static inline const QString kWordPressNamespace = QStringLiteral("http://wordpress.org/export/1.2/");
    static inline const QString kDublinCoreNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");
    static inline const QString kContentNamespace = QStringLiteral("http://purl.org/rss/1.0/modules/content/");

    // Streams the document: dates local to `zone`, as WordPress writes them.
    static bool writeWordPressXML(QIODevice& device, const QList<KRPost>& posts, const std::vector<KRUpload>& uploads,
                                  const QTimeZone& zone);
    // "Tue, 05 Mar 2024 09:07:09 +0100" in `zone`, whatever the user's language.
    static QString pubDateText(const QDateTime& date, const QTimeZone& zone);
    // "Road Trips" -> "road-trips"
    static QString nicename(const QString& category);

    const QList<KRPost>& posts() const { return m_posts; }
    const std::vector<KRUpload>& uploads() const { return m_uploads; }

protected:
    QString writePost(const KRPost& post) override;
    void downloadURL(const QString& url, const KRUpload& upload, std::function<void()> completion) override;
    void finishExport() override;
    bool finishExportCompletesAsynchronously() const override { return true; }

private:
    QList<KRPost> m_posts;
    std::vector<KRUpload> m_uploads;
};
