#pragma once

#include <atomic>

#include <QStringList>

#include "shell/accounts/KRAccount.h"
#include "transfer/KRExportController.h"

// Adds every post as a new entry of a Day One journal through Day One's
// command-line tool, with the post's fetched images, videos and audio files as
// attachments. The tool runs with an argument list (never through a shell), one
// post at a time, on the exporter's worker.
class KRDayOneExportController : public KRExportController
{
    Q_OBJECT

public:
    static inline const QString kHelpURL =
        QStringLiteral("https://dayoneapp.com/guides/tips-and-tutorials/command-line-interface-cli/");

    explicit KRDayOneExportController(const KRAccount& account, QObject* parent = nullptr);

    // Where the tool may be, tried in order ("/usr/local/bin/dayone", then
    // "/usr/local/bin/dayone2"); tests put a fake tool in their place.
    static QStringList toolPaths();
    static void setToolPaths(const QStringList& paths);
    // The first of the tool paths at which a file exists; empty when none.
    static QString dayOneCommandLinePath();
    // Starts the tool once without arguments and answers YES; without it, says
    // so ("Day One Not Found") and answers NO.
    static bool checkForDayOne();

    KRAccount account() const { return m_account; }
    // The account's "DayOneJournalName"; empty for Day One's default journal.
    QString journalName() const;

    // The "src" of every img, then video, then audio element of the post's text
    // (rendered first when it holds Markdown links or images).
    static QStringList extractAttachmentURLs(const KRPost& post);
    // Each element whose "src" is `url`, and each Markdown image of `url`, becomes
    // "[{attachment}]", and only that element or image.
    static QString rewriteText(const QString& text, const QString& url);
    // The arguments of one entry.
    static QStringList arguments(const QStringList& attachments, const QString& journal, const QDateTime& date);

    int failedPosts() const { return m_failedPosts.load(); }
    // "1 post could not be added to Day One." / "%1 posts could not be added to Day One."
    static QString failureMessage(int failedPosts);

protected:
    QString writePost(const KRPost& post) override;
    void finishExport() override;

private:
    using KRExportController::writePost;
    void runDayOneForPost(const KRPost& post, const QString& path);

    KRAccount m_account;
    std::atomic<int> m_failedPosts{0};
};
