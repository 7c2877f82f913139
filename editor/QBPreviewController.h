#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "editor/KRPhoto.h"
#include "shell/seams/KRToolWindow.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QUrl;
class WebPageView;

// The "Preview" window: the post being written, as a web page refreshed while
// the user types, in a template of the program's own or, with "Use blog theme"
// ticked, in a template made from the blog's newest entry. The page runs no
// script and reads no local file: it and its photos come from the program's own
// URL scheme, and only web and mail links leave it (for the browser).
class QBPreviewController : public QWidget
{
    Q_OBJECT

public:
    explicit QBPreviewController(QWidget* parent = nullptr);
    ~QBPreviewController() override;

    // Makes the preview for KRToolWindows::Preview, other kinds with `next`.
    static KRToolWindow::Factory toolWindowFactory(KRToolWindow::Factory next);

    // What the front editor shows, kept for the next time a page is built.
    static void setCurrentPreviewTitle(const QString& title, const QString& markdown, const QList<KRPhotoRef>& photos);

    void useThemeChanged();
    void renderPreview();
    void renderPreviewTitle(const QString& title, const QString& markdown, const QList<KRPhotoRef>& photos);
    void downloadTheme();
    void clearTheme();
    static void removeTemplate(const QString& path);
    // The template of the current blog; empty when its host cannot name a file.
    QString currentTemplatePath() const;
    // "<data folder>/Templates/<host>.html"; empty for a host that cannot name a file.
    static QString templatePathForHostname(const QString& host);
    // The blog the preview shows: the current destination, else the account's
    // own blog, at its own address when the account names one (scheme and
    // port kept), else over https.
    static QString currentBlogURL();
    void showWarning(const QString& text);
    void cleanupTempFiles();
    // Where a clicked link may go: the browser takes web and mail links only.
    static bool opensInBrowser(const QUrl& url);

    QString html() const { return m_html; }
    int pageLoads() const { return m_pageLoads; }
    int photosWritten() const { return m_photosWritten; }
    bool isDownloadingTheme() const;
    WebPageView* webView() const { return m_webView; }
    // The page's fade-in after the first load; null before it and once it has ended.
    QVariantAnimation* fadeIn() const { return m_fadeIn; }
    // Lies over the page while it fades in.
    QWidget* fadeCover() const { return m_fadeCover; }
    static constexpr int kFadeInMs = 300;
    QCheckBox* useThemeCheckbox() const { return m_useThemeCheckbox; }
    QLabel* warningField() const { return m_warningField; }
    // The file of a photo served to the page; empty for an unknown id.
    QString photoPath(const QString& id) const;

    static constexpr const char* kScheme = "quillby-preview";
    // Per account: the preview uses the blog's own theme.
    static inline const QString IsUsingBlogThemePreview = QStringLiteral("IsUsingBlogThemePreview");

private:
    struct CachedPhoto
    {
        QString id;
        QString path;
    };
    struct CachedTemplate
    {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        QString html;
    };

    void setupWindow();
    QString templateHtml();
    QString photoURL(const KRPhotoRef& photo);
    // The registered folder of the photos' copies, made on first use.
    QString photoFolder();
    // Deletes the copies of attachments that are gone or that their editors let go of.
    void forgetGonePhotos();
    static void removePhotoFile(const QString& path);
    void themeDownloadEnded();
    void updateBackground();
    void fadeInPage();

    WebPageView* m_webView = nullptr;
    QWidget* m_fadeCover = nullptr;
    QPointer<QVariantAnimation> m_fadeIn;
    QCheckBox* m_useThemeCheckbox = nullptr;
    QProgressBar* m_progressSpinner = nullptr;
    QLabel* m_warningField = nullptr;
    QString m_html;
    // What the page was last built from: the same again needs no building.
    struct BuiltFrom
    {
        QString templateHtml;
        QString title;
        QString markdown;
        QStringList photoURLs;
        bool operator==(const BuiltFrom&) const = default;
    };
    std::optional<BuiltFrom> m_builtFrom;
    int m_pageLoads = 0;
    int m_photosWritten = 0;
    int m_themeDownloads = 0;
    // Attachments by their own identity (never an address that a later one may reuse).
    std::map<std::weak_ptr<KRPhoto>, CachedPhoto, std::owner_less<std::weak_ptr<KRPhoto>>> m_cachedPhotoPaths;
    CachedTemplate m_template;
    QString m_photoFolder;
};
