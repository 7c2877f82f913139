/*
 * Shows the post being edited as a web page, filled into a built-in template or one made from the
 * user's blog. What an editor feeds is kept in one record for the whole program and, while the
 * window is visible, goes to renderPreviewTitle(), which builds the page and loads it under a new
 * address of a private scheme. servePreview() answers that load with the finished page, and the
 * photo addresses in it with temporary JPEG copies. The blog's template takes two requests, is
 * saved to disk, and ends in another render, as does a failed download. The record must be fed
 * before renderPreview() has anything to show.
 */
#include "editor/QBPreviewController.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "editor/EditorNotifications.h"
#include "editor/QBPreviewPage.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/Uuid.h"
#include "platform/WebModule.h"
#include "platform/WebPageView.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NamedColors.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/SymbolIcons.h"
#include "shell/helpers/WindowExtensions.h"

Q_LOGGING_CATEGORY(lcPreview, "quillby.preview")

namespace {

// The scheme is known before the web engine starts: it learns its schemes as it starts.
const bool kSchemeRegistered = WebModule::registerSecureScheme(QBPreviewController::kScheme);

const QString kHost = QStringLiteral("preview");
const QString kBuiltInTemplate = QStringLiteral(":/Preview.html");

// What the editors fed last, for a page built before the next feed.
struct CurrentPreview
{
    // Tells an empty post from no post at all: until the first feed, renderPreview() leaves the
    // view alone.
    bool fed = false;
    QString title;
    QString markdown;
    QList<KRPhotoRef> photos;
};

CurrentPreview& currentPreview()
{
    // Lives until the program ends, so a window made later starts with the post fed last.
    static CurrentPreview current;
    return current;
}

// The path alone picks what is served; the query just makes one address differ from another.
QUrl schemeURL(const QString& path, const QString& query = {})
{
    QUrl url;
    url.setScheme(QString::fromLatin1(QBPreviewController::kScheme));
    url.setHost(kHost);
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

// The preview whose page the scheme serves (the program makes one).
QPointer<QBPreviewController>& servedPreview()
{
    // Becomes null by itself when the window is destroyed, after which nothing is served. A newer
    // preview takes the place of an older one.
    static QPointer<QBPreviewController> preview;
    return preview;
}

// Serves the page and its photos; anything else is not found. Installed once on
// the web engine, which outlives every preview window.
WebSchemeReply servePreview(const QUrl& url)
{
    WebSchemeReply reply;
    const QString path = url.path();
    QBPreviewController* owner = servedPreview();
    if (!owner || url.host() != kHost)
        return reply;
    if (path == QLatin1String("/page")) {
        reply.found = true;
        reply.mimeType = "text/html";
        reply.body = owner->html().toUtf8();
    } else if (path.startsWith(QLatin1String("/photo/"))) {
        // Cuts off the 7 units of "/photo/", so "/photo/ab12" asks for "ab12". That id is looked
        // up among the known copies and never used as a path; an unknown one gives an empty file
        // name and is not opened.
        QFile file(owner->photoPath(path.mid(7)));
        if (!file.fileName().isEmpty() && file.open(QIODevice::ReadOnly)) {
            reply.found = true;
            reply.mimeType = "image/jpeg";
            reply.body = file.readAll();
        }
    }
    return reply;
}

// Link clicks leave for the browser (web and mail links only); the page may load
// its own resources, but never a local file.
bool previewMayNavigate(const QUrl& url, WebNavigationType type)
{
    if (type == WebNavigationType::LinkClicked) {
        if (QBPreviewController::opensInBrowser(url))
            UrlOpener::current().openUrl(url);
        // Refused whether or not the link was opened elsewhere, so a click leaves the preview on
        // its page.
        return false;
    }
    return url.scheme() != QLatin1String("file");
}

// The window's background over the page, less and less opaque while the page
// fades in.
class FadeCover : public QWidget
{
public:
    using QWidget::QWidget;

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // At 1.0 the page is fully covered; at 0.25 three quarters of it show through.
        painter.setOpacity(m_opacity);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }

private:
    qreal m_opacity = 1.0;
};

class PreviewToolWindow : public KRToolWindow
{
public:
    PreviewToolWindow() : m_controller(new QBPreviewController) {}
    ~PreviewToolWindow() override { delete m_controller; }
    QWidget* window() override { return m_controller; }

private:
    // The window is made without a parent, so this object has to delete it. If it was destroyed
    // some other way, the pointer is null and the delete does nothing.
    QPointer<QBPreviewController> m_controller;
};

} // namespace

QBPreviewController::QBPreviewController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    Q_UNUSED(kSchemeRegistered);
    setObjectName(QStringLiteral("Preview"));
    setWindowTitle(QStringLiteral("Preview"));
    // Closing the last of the other windows may end the program even while the preview is still
    // open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(520, 640);
    kr_addCloseShortcut(this);
    // Creates the checkbox and the page view that the rest of the constructor works with.
    setupWindow();

    // First page: the theme is fetched afresh each time the window is made.
    m_useThemeCheckbox->setChecked(KRSettings::boolForKey(IsUsingBlogThemePreview));
    // Setting the checkbox from code sends no clicked(), so useThemeChanged() has not run and the
    // first render has to be started here.
    if (!m_useThemeCheckbox->isChecked()) {
        renderPreview();
    } else {
        // downloadTheme() fetches nothing while the file exists, so removing it is what forces the
        // new download.
        removeTemplate(currentTemplatePath());
        downloadTheme();
    }
}

QBPreviewController::~QBPreviewController()
{
    // Deleted while the members are still alive, since the handler of its loadFinished signal uses
    // them. As a plain child it would go in the base class's destructor, after them.
    delete m_webView;
    m_webView = nullptr;
}

KRToolWindow::Factory QBPreviewController::toolWindowFactory(KRToolWindow::Factory next)
{
    return [next](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Preview)
            return std::make_unique<PreviewToolWindow>();
        // Factories form a chain: a kind not handled here is passed on, and the end of the chain
        // gives null.
        return next ? next(kind, arguments) : nullptr;
    };
}

void QBPreviewController::setupWindow()
{
    m_useThemeCheckbox = new QCheckBox(QStringLiteral("Use blog theme"), this);
    m_progressSpinner = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator, as the length of a download is not
    // known.
    m_progressSpinner->setRange(0, 0);
    m_progressSpinner->setTextVisible(false);
    m_progressSpinner->setFixedSize(30, 12);
    m_progressSpinner->hide();
    m_warningField = new QLabel(this);
    m_warningField->setObjectName(QStringLiteral("warningField"));
    m_warningField->hide();

    servedPreview() = this;
    // Before the page view, which the module makes once loaded: its first load finds the scheme served.
    WebModule::whenLoaded(this, [](WebBackend* backend) {
        if (backend)
            backend->installSchemeHandler(QBPreviewController::kScheme, servePreview);
    });
    WebViewSettings settings;
    // Scripts are off in the view itself, in addition to the cleaning that a blog's template goes
    // through in templateHtml().
    settings.javaScript = false;
    settings.localContentCanAccessFileUrls = false;
    settings.localContentCanAccessRemoteUrls = false;
    settings.plugins = false;
    m_webView = new WebPageView(this, settings);
    m_webView->setNavigationPolicy(
        [](const QUrl& url, WebNavigationType type, bool) { return previewMayNavigate(url, type); });
    // Until a page has loaded the window shows its background alone; the first
    // page then fades in over it, with no flash of an empty view.
    m_fadeCover = new FadeCover;
    m_fadeCover->setObjectName(QStringLiteral("fadeCover"));
    // isHidden() asks whether the view itself was hidden, not whether the window is on screen. It
    // is true until the first successful load, so later loads do not fade, and a failed first load
    // leaves the plain background.
    connect(m_webView, &WebPageView::loadFinished, this, [this](bool ok) {
        if (ok && m_webView->isHidden())
            fadeInPage();
    });
    auto* pageArea = new QWidget(this);
    auto* stack = new QStackedLayout(pageArea);
    // Both widgets fill the same area at the same time, which lets the cover lie over the page
    // instead of replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(m_webView);
    stack->addWidget(m_fadeCover);
    // (Added to the stack, the page would show.)
    m_webView->hide();
    m_fadeCover->hide();
    updateBackground();

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    bar->addWidget(m_useThemeCheckbox);
    bar->addWidget(m_progressSpinner);
    bar->addStretch(1);
    bar->addWidget(m_warningField);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(pageArea, 1);

    connect(m_useThemeCheckbox, &QCheckBox::clicked, this, [this] { useThemeChanged(); });
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, EditorNotifications::EditorWindowTextDidChange, [this](const Notification& notification) {
        // A variant holding something else turns into a null reference, which renderPreviewTitle()
        // skips.
        QList<KRPhotoRef> photos;
        for (const QVariant& photo : notification.userInfo.value(EditorNotifications::KeyPhotos).toList())
            photos << photo.value<KRPhotoRef>();
        const QString title = notification.userInfo.value(EditorNotifications::KeyTitle).toString();
        const QString markdown = notification.userInfo.value(EditorNotifications::KeyMarkdown).toString();
        // Stored before the check for visibility, so a change of theme in a hidden window still
        // renders the latest text.
        setCurrentPreviewTitle(title, markdown, photos);
        // A hidden preview is brought up to date by the first feed after it shows.
        if (isVisible())
            renderPreviewTitle(title, markdown, photos);
    });
    // The checkbox has not changed here, but the blog may have: with the theme in use this fetches
    // the template of the current blog, or renders at once if it is already on disk.
    center.addObserver(this, ShellNotifications::UpdatedBlog, [this](const Notification&) { useThemeChanged(); });
    center.addObserver(this, ShellNotifications::DarkModeAppearanceDidChange,
                       [this](const Notification&) { updateBackground(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { cleanupTempFiles(); });
}

void QBPreviewController::updateBackground()
{
    QPalette palette = this->palette();
    // The colour is looked up with the program's palette, not with this window's, which an earlier
    // call has already altered.
    palette.setColor(QPalette::Window,
                     qb_namedColor(QStringLiteral("color_preview_background"), QGuiApplication::palette()));
    setPalette(palette);
    setAutoFillBackground(true);
}

void QBPreviewController::fadeInPage()
{
    auto* cover = static_cast<FadeCover*>(m_fadeCover);
    cover->setOpacity(1.0);
    // The cover is up and on top before the page is shown, so the page's first frame is already
    // hidden behind it.
    cover->show();
    cover->raise();
    m_webView->show();
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kFadeInMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant& value) { cover->setOpacity(value.toReal()); });
    connect(fade, &QVariantAnimation::finished, this, [this, cover] {
        cover->hide();
        m_fadeIn.clear();
    });
    m_fadeIn = fade;
    // The animation deletes itself once it stops, which is why the finished handler also clears
    // m_fadeIn.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QBPreviewController::setCurrentPreviewTitle(const QString& title, const QString& markdown,
                                                 const QList<KRPhotoRef>& photos)
{
    // The record holds the photos by strong references, so an attachment can stay alive here after
    // its editor has dropped it. That is why rendering checks isDiscarded and not just the
    // pointer.
    currentPreview() = {true, title, markdown, photos};
}

// MARK: - Theme

QString QBPreviewController::currentBlogURL()
{
    const QString destination = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    if (!destination.isEmpty())
        return destination;
    // No destination chosen: the account's own blog, without choosing it for the user.
    const QString site = KRSettings::stringForKey(SettingsKeys::AccountDefaultSite);
    if (site.isEmpty())
        return {};
    // A bare host name becomes an https address with a closing slash. An address with a scheme
    // keeps it, and gets a slash just when its path is empty.
    if (!site.contains(QLatin1String("://")))
        return QStringLiteral("https://%1/").arg(site);
    const QUrl address(site);
    return address.path().isEmpty() ? address.toString() + QLatin1Char('/') : address.toString();
}

QString QBPreviewController::templatePathForHostname(const QString& host)
{
    const QString name = QBPreviewPage::templateFileNameForHost(host);
    // A host without a usable name gives an empty path, which callers take as "no template";
    // joined with the folder, it would name the folder itself.
    return name.isEmpty() ? QString() : QDir(AppFolders::appSubfolder(QStringLiteral("Templates"))).filePath(name);
}

QString QBPreviewController::currentTemplatePath() const
{
    // The host alone decides the file, so blogs under different paths of one host share it.
    return templatePathForHostname(QUrl(currentBlogURL()).host());
}

void QBPreviewController::removeTemplate(const QString& path)
{
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists() && !info.isDir())
        QFile::remove(path);
}

void QBPreviewController::useThemeChanged()
{
    const bool useTheme = m_useThemeCheckbox->isChecked();
    KRSettings::setBool(useTheme, IsUsingBlogThemePreview);
    if (useTheme)
        downloadTheme();
    else
        clearTheme();
}

void QBPreviewController::clearTheme()
{
    KRSettings::setBool(false, IsUsingBlogThemePreview);
    renderPreview();
    m_warningField->clear();
    m_warningField->hide();
    // With the file gone, choosing the theme again fetches it afresh.
    removeTemplate(currentTemplatePath());
}

bool QBPreviewController::isDownloadingTheme() const
{
    return m_themeDownloads > 0;
}

void QBPreviewController::themeDownloadEnded()
{
    // Downloads can overlap, for instance when the blog changes during one. With two running, the
    // first to end leaves 1 and the spinner stays; the second leaves 0 and hides it.
    if (--m_themeDownloads <= 0) {
        m_themeDownloads = 0;
        m_progressSpinner->hide();
    }
    // Also after a failure: templateHtml() then finds no file and falls back to the built-in
    // template.
    renderPreview();
}

void QBPreviewController::downloadTheme()
{
    const QString path = currentTemplatePath();
    // A template on disk is used as it is, whatever its age. An empty path means that no blog is
    // known.
    if (path.isEmpty() || QFileInfo::exists(path)) {
        renderPreview();
        return;
    }
    // Address and path are fixed now, so a template is saved for the blog it came from even if the
    // user switches blogs meanwhile.
    const QString homeURL = currentBlogURL();
    // Each download counted here must reach themeDownloadEnded() once, through warn() or through
    // the last step below; a way out without it would leave the spinner turning.
    ++m_themeDownloads;
    m_progressSpinner->show();
    QPointer<QBPreviewController> self(this);
    const auto warn = [self](const QString& warning) {
        // The members are touched on the main thread and through the guarded pointer, since the
        // window may be closed before an answer comes.
        Dispatch::main(self, [self, warning] {
            self->showWarning(warning);
            self->themeDownloadEnded();
        });
    };
    // The blog's pages are fetched as any browser would: no account token goes with them.
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), homeURL), [self, homeURL, path,
                                                                               warn](const HttpResponse& home) {
        if (!home.hasResponse) {
            qCWarning(lcPreview) << "Error downloading" << homeURL << ":" << (home.error ? home.error->description : QString());
            warn(QStringLiteral("Error downloading blog template"));
            return;
        }
        // The home page just supplies the address of one entry, whose page then becomes the
        // template. When none is found, the result carries the warning to show.
        const QBPreviewPage::Permalink permalink = QBPreviewPage::permalinkOfHomePage(home.data, homeURL);
        if (permalink.url.isEmpty()) {
            warn(permalink.warning);
            return;
        }
        // The home page was usable, so the warning of an earlier attempt goes now; a failure
        // further on sets its own.
        Dispatch::main(self, [self] {
            self->m_warningField->clear();
            self->m_warningField->hide();
        });
        HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), permalink.url), [self, homeURL, path, warn,
                                                                                         url = permalink.url](
                                                                                            const HttpResponse& entry) {
            if (!entry.hasResponse) {
                qCWarning(lcPreview) << "Error downloading" << url << ":" << (entry.error ? entry.error->description : QString());
                warn(QStringLiteral("Error downloading permalink template"));
                return;
            }
            QString warning;
            const QString html = QBPreviewPage::templateFromEntryPage(entry.data, homeURL, &warning);
            if (html.isEmpty()) {
                warn(warning);
                return;
            }
            QString error;
            // Written before the end of the download is announced, because the render that follows
            // looks for this file.
            if (!AppFolders::writePrivateFile(path, html.toUtf8(), &error)) {
                qCWarning(lcPreview) << "Error writing template" << path << ":" << error;
                warn(QStringLiteral("Error saving template HTML"));
                return;
            }
            Dispatch::main(self, [self] { self->themeDownloadEnded(); });
        });
    });
}

void QBPreviewController::showWarning(const QString& text)
{
    const QPixmap icon = SymbolIcons::pixmap(QStringLiteral("alert-triangle"), QSize(16, 16), devicePixelRatioF(),
                                             palette().color(QPalette::WindowText));
    if (icon.isNull()) {
        m_warningField->setText(text);
    } else {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        // The picture goes into the text itself, so the label has to read it as HTML; the warning
        // is escaped, or a "<" in it would start a tag.
        m_warningField->setText(QStringLiteral("<img src=\"data:image/png;base64,%1\" width=16 height=16> %2")
                                    .arg(QString::fromLatin1(buffer.data().toBase64()), text.toHtmlEscaped()));
    }
    m_warningField->setToolTip(text);
    m_warningField->show();
}

// MARK: - Rendering

QString QBPreviewController::templateHtml()
{
    if (m_useThemeCheckbox->isChecked()) {
        const QString path = currentTemplatePath();
        const QFileInfo info(path);
        if (!path.isEmpty() && info.isFile()) {
            // Feeds come often, so the cleaned template is kept in memory and read again just when
            // its path, time of change or size differs.
            if (m_template.path != path || m_template.modified != info.lastModified() || m_template.size != info.size()) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly)) {
                    // Read back through the same cleaning: a file changed by hand runs nothing either.
                    m_template = {path, info.lastModified(), info.size(),
                                  QBPreviewPage::withoutScripts(QString::fromUtf8(file.readAll()))};
                }
            }
            // If the file could not be opened, m_template may still belong to another blog; the
            // path tells. An empty template counts as none.
            if (m_template.path == path && !m_template.html.isEmpty())
                return m_template.html;
        }
    }
    QFile builtIn(kBuiltInTemplate);
    // If even the resource cannot be read, a bare line with the three placeholders stands in for
    // it.
    return builtIn.open(QIODevice::ReadOnly) ? QString::fromUtf8(builtIn.readAll()) : QStringLiteral("[TITLE][CONTENT][PHOTOS]");
}

QString QBPreviewController::photoFolder()
{
    if (m_photoFolder.isEmpty()) {
        // Made when the first photo needs it, and again after cleanupTempFiles() has emptied the
        // name. If it cannot be made, the name stays empty and the next new photo tries again.
        m_photoFolder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"));
        // Left behind by a crash, it goes when the program next quits.
        if (!m_photoFolder.isEmpty())
            KRSettings::addTemporaryFolder(m_photoFolder);
    }
    return m_photoFolder;
}

void QBPreviewController::forgetGonePhotos()
{
    // An attachment its editor let go of needs no copy any more.
    std::erase_if(m_cachedPhotoPaths, [](const auto& entry) {
        // The keys are weak references, so the cache keeps no attachment alive; a lock that gives
        // null means that it is gone.
        const KRPhotoRef photo = entry.first.lock();
        if (photo && !photo->isDiscarded)
            return false;
        // The entry is about to be dropped and with it the path, so the file has to go first.
        removePhotoFile(entry.second.path);
        return true;
    });
}

void QBPreviewController::removePhotoFile(const QString& path)
{
    const QString folder = AppFolders::temporaryFolder();
    const QFileInfo info(path);
    // Removes nothing but a regular file inside the temporary folder. An empty path, as held for a
    // photo that got no folder, is passed over.
    if (!folder.isEmpty() && !path.isEmpty() && AppFolders::isInsideFolder(path, folder) && info.isFile() &&
        !info.isSymLink())
        QFile::remove(path);
}

QString QBPreviewController::photoURL(const KRPhotoRef& photo)
{
    // A photo keeps its id from one render to the next. With a new one each time, the addresses
    // would differ at every feed, and the page would be built and loaded again though nothing had
    // changed.
    auto found = m_cachedPhotoPaths.find(photo);
    if (found == m_cachedPhotoPaths.end()) {
        CachedPhoto cached;
        cached.id = Uuid::newString().toLower();
        const QString folder = photoFolder();
        // Without a folder the photo is still entered, with an empty path: its address is then
        // answered as not found, and later renders do not try to write it again.
        if (!folder.isEmpty()) {
            cached.path = QDir(folder).filePath(QStringLiteral("Preview-%1.jpg").arg(cached.id));
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            // The copy is made from the thumbnail, not from the full picture.
            photo->thumbnailImage.save(&buffer, "JPEG");
            AppFolders::writePrivateFile(cached.path, jpeg);
            // The attachment deletes it when it leaves its post.
            photo->previewPath = cached.path;
            ++m_photosWritten;
        }
        found = m_cachedPhotoPaths.emplace(photo, cached).first;
    }
    return schemeURL(QStringLiteral("/photo/") + found->second.id).toString();
}

QString QBPreviewController::photoPath(const QString& id) const
{
    // The cache is sorted by photo while the scheme asks by id, so the entries are searched one by
    // one.
    for (const auto& entry : m_cachedPhotoPaths) {
        if (entry.second.id == id)
            return entry.second.path;
    }
    return {};
}

void QBPreviewController::renderPreview()
{
    const CurrentPreview& current = currentPreview();
    if (current.fed)
        renderPreviewTitle(current.title, current.markdown, current.photos);
}

void QBPreviewController::renderPreviewTitle(const QString& title, const QString& markdown,
                                             const QList<KRPhotoRef>& photos)
{
    // Done before the addresses are collected, so copies of dropped photos also go when the page
    // itself turns out to be unchanged.
    forgetGonePhotos();
    QStringList photoURLs;
    for (const KRPhotoRef& photo : photos) {
        // A closed editor's attachments are not shown again.
        if (photo && !photo->isDiscarded)
            photoURLs << photoURL(photo);
    }
    // The template is part of the comparison: a theme that has just arrived renders the page again
    // although the post is the same.
    BuiltFrom from{templateHtml(), title, markdown, photoURLs};
    // Fed twice a second: a long post unchanged is not rendered again.
    if (from == m_builtFrom)
        return;
    const QString page = QBPreviewPage::build(from.templateHtml, title, markdown, photoURLs);
    // Noted even if no page came out, so the same input is not tried again at the next feed. It is
    // moved from here, after build() has used its template.
    m_builtFrom = std::move(from);
    // Different input can still give the same page, and loading that again would gain nothing.
    if (page.isNull() || page == m_html)
        return;
    // Set before the load starts, because the scheme's answer is taken from this object when the
    // request comes in.
    m_html = page;
    // Gives each load its own address, v=1, then v=2, so the view does not take it for the page it
    // already shows.
    ++m_pageLoads;
    // Through the scheme: no size limit, and the page's origin is not a file.
    m_webView->load(schemeURL(QStringLiteral("/page"), QStringLiteral("v=%1").arg(m_pageLoads)));
}

void QBPreviewController::cleanupTempFiles()
{
    for (const auto& entry : m_cachedPhotoPaths)
        removePhotoFile(entry.second.path);
    // The ids go together with their files; a photo rendered after this gets a new id and a new
    // copy.
    m_cachedPhotoPaths.clear();
    // The name is emptied as it is handed over, so photoFolder() cannot return a folder that has
    // been deleted.
    KRPhoto::deleteTemporaryFolder(std::exchange(m_photoFolder, QString()));
}

bool QBPreviewController::opensInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as file or javascript, give false, and a click on such a link does
    // nothing.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}
