#include "timeline/QBVideoZoomController.h"

#include <QEvent>
#include <QFile>
#include <QUrl>

#include "platform/NotificationCenter.h"
#include "platform/WebPageView.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/WindowExtensions.h"

#include "ui_VideoZoom.h"

namespace {

const QString kTemplateResource = QStringLiteral(":/Video.html");
const QString kPlaceholder = QStringLiteral("[URL]");

} // namespace

QBVideoZoomController::QBVideoZoomController(const QString& url) : m_videoURL(url)
{
}

QBVideoZoomController::~QBVideoZoomController()
{
    // The page goes now: a web page left for a later event loop may outlive the
    // web engine when the program quits.
    if (m_ui && m_window)
        delete m_ui->webView;
    // The window later: it may be going away from inside its own close.
    if (m_window)
        m_window->deleteLater();
}

QWidget* QBVideoZoomController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::VideoZoom>();
        m_ui->setupUi(m_window);
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

WebPageView* QBVideoZoomController::webView() const
{
    return m_ui ? m_ui->webView : nullptr;
}

void QBVideoZoomController::windowDidLoad()
{
    setupVideo();
    updateTitle();
    m_window->installEventFilter(this);
    kr_addCloseShortcut(m_window);
}

QString QBVideoZoomController::videoTemplate()
{
    QFile file(kTemplateResource);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString QBVideoZoomController::pageForVideoURL(const QString& templateText, const QString& url)
{
    // "video" links come from any web page: only a web address goes into the
    // page, and it cannot leave its attribute.
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                              "<body style=\"font: 14px sans-serif; text-align: center; padding: 24px\">"
                              "<p>This video can't be played here: %1 is not a web address.</p></body></html>")
            .arg(url.toHtmlEscaped());
    }
    QString page = templateText;
    page.replace(kPlaceholder, url.toHtmlEscaped());
    return page;
}

void QBVideoZoomController::setupVideo()
{
    m_ui->webView->setHtml(pageForVideoURL(videoTemplate(), m_videoURL));
}

void QBVideoZoomController::updateTitle()
{
    const QUrl url(m_videoURL);
    if (url.isValid() && !url.host().isEmpty())
        m_window->setWindowTitle(url.host());
}

bool QBVideoZoomController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // The registry lets go of this controller as it hears of the close: nothing after it.
        NotificationCenter::defaultCenter().post(ShellNotifications::PhotoWindowDidClose, m_window);
        return false;
    }
    return QObject::eventFilter(watched, event);
}
