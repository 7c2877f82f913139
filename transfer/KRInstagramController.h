#pragma once

#include <deque>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "shell/seams/KRToolWindow.h"
#include "shell/service/KRPublishingRoad.h"

class KRPhotoCell;
class QLabel;
class QProgressBar;
class QPushButton;
class QGridLayout;

// The photo importer: a window of the photos of an Instagram export
// ("posts_1.json", with the Threads posts of the same export) that publishes
// the selected ones to the blog, one post per photo with its caption and its
// own date. Photos go one at a time through the blog's publishing road. The
// window remembers what it has published, so that Import after a stop or an
// error goes on with the rest.
class KRInstagramController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    // `path` is the chosen "posts_1.json"; the export's root is three folders up.
    explicit KRInstagramController(const QString& path, QObject* parent = nullptr);
    ~KRInstagramController() override;

    // The Instagram and Glass importers in place of "InstagramImport" and
    // "GlassImport"; other kinds go to `fallback`.
    static KRToolWindow::Factory toolWindowFactory(KRToolWindow::Factory fallback);

    QWidget* window() override;
    bool isRunning() const override { return m_isImporting; }

    // One photo of an entry, as the export names it.
    struct Media
    {
        QString uri;
        // Seconds since 1970; absent when the export gives none.
        std::optional<qint64> timestamp;
        QString title;
    };
    using Entry = QList<Media>;

    // An export's JSON files larger than this are not read.
    static constexpr qint64 kMaximumJSONBytes = 64LL * 1024 * 1024;
    // The entries of an Instagram export, sorted by their first photo's date
    // (entries without one keep their place among equals).
    static QList<Entry> readInstagramEntries(const QString& postsPath, const QString& threadsPath);
    // The entries of "posts_1.json" (a list), and those of the Threads file's
    // "text_post_app_text_posts" that have a photo, in file order.
    static QList<Entry> postsEntries(const QByteArray& data, bool* isList = nullptr);
    static QList<Entry> threadsEntries(const QByteArray& data);
    static void sortEntries(QList<Entry>& entries);
    // The images directly inside a folder (not links), in the listing's order.
    static QList<Entry> readGlassEntries(const QString& folder);
    static Entry entryFromVariant(const QVariant& value);
    // The file of a photo below the root, or empty when its "uri" has an empty,
    // ".", ".." or absolute part, or does not lead to a regular file inside the
    // root without passing a link.
    static QString filePath(const QString& root, const QString& uri);
    static bool isVideoPath(const QString& path);
    // A caption without its leading "@".
    static QString caption(const QString& title);
    // The image element that carries a photo into an XML-RPC post, its size
    // fitted into 1200 points and its attributes escaped.
    static QString imageElement(const QString& url, const QSizeF& size);

    QString rootFolder() const { return m_folder; }
    const QList<Entry>& photos() const { return m_photos; }
    QString summaryText() const { return m_summary; }
    bool isStopping() const { return m_isStopping; }
    bool isHalted() const { return m_isHalted; }
    double progress() const { return m_progress; }
    // Selection of the grid (indexes into photos()).
    void setSelected(const QSet<int>& selected);
    QSet<int> selected() const { return m_selected; }
    bool canImport() const;

    // The Import/Stop button.
    void import();

signals:
    void stateChanged();

protected:
    // For the Glass importer: its folder is the root, and it reads its own entries.
    struct GlassFolder
    {
    };
    KRInstagramController(GlassFolder, const QString& folder, QObject* parent);
    virtual QString title() const { return QStringLiteral("Import from Instagram"); }

private:
    void setupWindow();
    void setupSummary();
    void updateWindow();
    void loadThumbnail(int index);
    void toggle(int index);
    bool eventFilter(QObject* watched, QEvent* event) override;

    void importNextPhoto();
    void importMedia(int entry, int media);
    void stopProgress();
    void halt(const QString& title, const QString& message);
    // Whether `run` is the run going now (not stopped, not replaced).
    bool isCurrentRun(int run) const;
    // The step of `run` in flight has ended; true when that run goes on.
    bool stepEnded(int run);

    QString m_path;
    QString m_folder;
    QList<Entry> m_photos;
    QSet<int> m_selected;
    std::deque<int> m_queued;
    int m_batchTotal = 0;
    // Photos already published ("entry/media"), and uploaded ones by the same key.
    QSet<QString> m_published;
    QHash<QString, QString> m_uploaded;

    // Each Import starts a run of its own; a step in flight belongs to one.
    int m_run = 0;
    bool m_isBusy = false;
    bool m_startWhenIdle = false;
    bool m_isImporting = false;
    bool m_isStopping = false;
    bool m_isHalted = false;
    double m_progress = 0;
    QString m_summary;

    std::unique_ptr<KRPublishingRoad> m_road;
    QPointer<QWidget> m_window;
    QLabel* m_hostnameField = nullptr;
    QLabel* m_summaryField = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_importButton = nullptr;
    QList<KRPhotoCell*> m_cells;
};
