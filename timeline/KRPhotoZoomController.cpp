/*
 * Shows one photo in a scrollable window and keeps its size, zoom and scroll position in step with
 * that window. window() builds the window and its content; the Show event seen by eventFilter
 * starts loadImageURL, whose answer returns to the main thread in imageArrived, which resizes the
 * window and reveals the photo. Zooming by toolbar, wheel or pinch follows one order: note the
 * centre point, change m_zoomScale, call updateImageLayout, scroll back to the point.
 * m_imageLoadRequestID ties an answer to the newest load, and closing raises it so that late
 * answers are dropped.
 */
#include "timeline/KRPhotoZoomController.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QClipboard>
#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLayout>
#include <QMainWindow>
#include <QMovie>
#include <QNativeGestureEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/ImageDownload.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/SymbolIcons.h"
#include "shell/helpers/WindowExtensions.h"
#include "timeline/KRPhotoCanvasView.h"
#include "timeline/KRPhotoImageView.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/QBVideoZoomController.h"

namespace {

// One key serves every photo window, so a new window opens with the frame that was saved last,
// whichever photo it belonged to.
const QString kFrameKey = QStringLiteral("PhotoZoomWindow");
const QString kToolbarName = QStringLiteral("QuillbyPhotoToolbar");
const QString kCopyTitle = QStringLiteral("Copy HTML");
const QString kCopiedTitle = QStringLiteral("✓ Copied");
constexpr int kRequestTimeoutMs = 60000;
constexpr int kRevealMs = 300;

// Halves away from zero, as the sizes of the window and the photo are rounded.
int rounded(qreal value)
{
    return int(std::lround(value));
}

// A host is required as well as the scheme, so a file address or an "https:" address without a
// host is refused.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Replaces an empty size by 1 x 1, so that the aspect and scale divisions have a divisor above
// zero.
QSizeF positiveSize(const QSize& size)
{
    return size.width() <= 0 || size.height() <= 0 ? QSizeF(1, 1) : QSizeF(size);
}

} // namespace

KRPhotoZoomController::KRPhotoZoomController(const QString& url, const QString& altText, bool allowCopy)
    : m_photoAlt(altText), m_allowCopy(allowCopy)
{
    // An address that cannot be normalized is kept as given, so photoURL() still returns what the
    // opener passed; loadImageURL checks it again before fetching.
    const QUrl normalized = normalizedImageURL(QUrl(url));
    m_photoURL = normalized.isValid() ? normalized.toString() : url;
}

KRPhotoZoomController::~KRPhotoZoomController()
{
    // A frame change still waiting for its timer is written while the window exists to be asked
    // for its geometry.
    saveFrameIfPending();
    if (m_imageTask)
        m_imageTask->cancel();
    // Later: it may be going away from inside its own close.
    if (m_window)
        m_window->deleteLater();
}

KRToolWindow::Factory KRPhotoZoomController::toolWindowFactory(Factory fallback)
{
    // The fallback is captured by value because the returned factory outlives this call. Arguments
    // missing from the map turn into an empty string or false, and an unknown kind gives null when
    // there is no fallback.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Photo) {
            return std::make_unique<KRPhotoZoomController>(arguments.value(KRToolWindows::KeyURL).toString(),
                                                           arguments.value(KRToolWindows::KeyAltText).toString(),
                                                           arguments.value(KRToolWindows::KeyAllowCopy).toBool());
        }
        if (kind == KRToolWindows::Video)
            return std::make_unique<QBVideoZoomController>(arguments.value(KRToolWindows::KeyURL).toString());
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

// MARK: - Addresses

QUrl KRPhotoZoomController::normalizedImageURL(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return QUrl();
    // The fully encoded form keeps the slashes of the embedded original as "%2F", so the first
    // plain slash after the prefix ends the size part.
    const QString text = url.toString(QUrl::FullyEncoded);
    for (const QString& base : {ServiceBaseURL(), ServiceCDNBaseURL()}) {
        const QString prefix = base + QStringLiteral("/photos/");
        if (!text.startsWith(prefix))
            continue;
        // "/photos/<size>/<percent-encoded original>"
        const QString rest = text.mid(prefix.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0)
            return url;
        // Everything after the size is the original. With "640/abc%2Fd" the slash is at 3 and
        // "abc%2Fd" decodes to "abc/d"; that has no scheme, so the proxy address itself is
        // returned.
        const QString encoded = rest.mid(slash + 1);
        const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
        // Bytes that are not valid UTF-8 decode to the replacement character, which would damage
        // the address, so the encoded text is used then.
        const QUrl original(decoded.contains(QChar::ReplacementCharacter) ? encoded : decoded);
        return original.isValid() && !original.scheme().isEmpty() ? original : url;
    }
    return url;
}

QString KRPhotoZoomController::titleForImageURL(const QUrl& url)
{
    QString title = url.host().trimmed();
    if (title.isEmpty())
        title = url.toString().trimmed();
    return title.isEmpty() ? QStringLiteral("Photo") : title;
}

// MARK: - Sizes and zoom

QSize KRPhotoZoomController::windowSizeForImage(const QSize& frame, const QSizeF& image, const QSize& visible)
{
    // The division comes before the zero check on purpose: in floating point a zero height gives
    // infinity or NaN, and the next line returns the frame unchanged for those.
    const qreal aspect = image.width() / image.height();
    if (image.width() <= 0 || image.height() <= 0 || !std::isfinite(aspect) || aspect <= 0 || frame.isEmpty())
        return frame;
    qreal width = frame.width();
    qreal height = frame.height();
    // One side of the frame is kept and the other grows to reach the proportions. A 500 x 500
    // frame with a 1600 x 900 image becomes 889 x 500; a 600 x 1200 image makes it 500 x 1000.
    if (aspect >= width / height)
        width = rounded(height * aspect);
    else
        height = rounded(width / aspect);
    if (width > kMaximumSide || height > kMaximumSide) {
        // The smaller factor brings the longer side to the limit and keeps the proportions: 889 x
        // 500 is scaled by about 0.9 to 800 x 450.
        const qreal factor = std::min(kMaximumSide / width, kMaximumSide / height);
        width = rounded(width * factor);
        height = rounded(height * factor);
    }
    // The order sets the priority: the minimum size may break the proportions for very long or
    // tall photos, and the visible area, applied last, wins even over the minimum.
    QSize size(std::max(int(width), kMinimumSize.width()), std::max(int(height), kMinimumSize.height()));
    if (!visible.isEmpty())
        size = size.boundedTo(visible);
    return size;
}

// The smaller of the two ratios makes both sides fit: a 2000 x 1000 image in an 800 x 600 viewport
// gets 0.4. Below 0.1 the clamp takes over, so a huge photo may start larger than the viewport and
// has to be scrolled.
qreal KRPhotoZoomController::defaultZoomScaleForImageSize(const QSizeF& image, const QSizeF& viewport)
{
    if (image.width() <= 0 || image.height() <= 0 || viewport.width() <= 0 || viewport.height() <= 0)
        return 1.0;
    const qreal scale = std::min(viewport.width() / image.width(), viewport.height() / image.height());
    if (!std::isfinite(scale) || scale == 0)
        return 1.0;
    // Fitted to the window, never enlarged.
    return std::clamp(scale, 0.1, 1.0);
}

qreal KRPhotoZoomController::minimumZoomScale(const QSizeF& image, const QSizeF& viewport)
{
    if (image.width() <= 0 || image.height() <= 0 || viewport.width() <= 0 || viewport.height() <= 0)
        return 0.1;
    // The limit fits the photo into the viewport less 200 pixels each way, which lets the user
    // zoom out past the fitted size. A 1000 x 500 image in an 800 x 600 viewport can go down to
    // 0.6, while its fitted scale is 0.8. Viewports of 200 pixels or less count as 1 pixel, which
    // keeps the ratio positive.
    const qreal scale = std::min(std::max(viewport.width() - 200, 1.0) / image.width(),
                                 std::max(viewport.height() - 200, 1.0) / image.height());
    if (!std::isfinite(scale) || scale <= 0)
        return 0.1;
    // The upper bound of 1.0 means that a photo much smaller than the viewport cannot be shrunk
    // below its own size.
    return std::clamp(scale, 0.1, 1.0);
}

QString KRPhotoZoomController::htmlForPhoto(const QString& photoURL, const QString& altText)
{
    // The address may come from any web page (a "photo" link): it must not leave its attribute.
    const QString source = photoURL.toHtmlEscaped();
    QString alt = altText;
    // Text made up of nothing but quotes ends up empty here, and the element is then written
    // without an alt attribute.
    alt.remove(QLatin1Char('"'));
    alt.remove(QLatin1Char('\''));
    if (alt.isEmpty())
        return QStringLiteral("<img src=\"%1\">").arg(source);
    // Both values go into one arg call, which fills the markers in a single pass. With chained
    // calls, a "%2F" inside the address would be taken for the second marker.
    return QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(source, alt.toHtmlEscaped());
}

bool KRPhotoZoomController::hasImage() const
{
    // The view's image and m_imageSize are set at different moments of a load, so both must be
    // there before the zoom and layout code divides by the size.
    return m_imageView && m_imageView->hasImage() && m_imageSize.width() > 0 && m_imageSize.height() > 0;
}

bool KRPhotoZoomController::isLoading() const
{
    return m_progressIndicator && m_progressIndicator->isAnimating();
}

bool KRPhotoZoomController::canZoomIn() const
{
    // The tolerance keeps rounding errors in the scale from leaving the action enabled when the
    // limit has in effect been reached.
    return hasImage() && m_zoomScale < kMaximumZoom - 0.001;
}

bool KRPhotoZoomController::canZoomOut() const
{
    return hasImage() && m_zoomScale > minimumZoomScaleForCurrentViewport() + 0.001;
}

void KRPhotoZoomController::zoomIn()
{
    if (!hasImage())
        return;
    // The centre has to be read before the layout changes, since it is worked out from the image's
    // current geometry and scroll position.
    const QPointF center = currentImageRelativeCenterPoint();
    // From 1.0, nine steps give about 7.45; the tenth would give 9.31 and is cut to 8.
    m_zoomScale = std::min(m_zoomScale * kZoomStep, kMaximumZoom);
    updateImageLayout();
    scrollToKeepImageRelativeCenterPoint(center);
}

void KRPhotoZoomController::zoomOut()
{
    if (!hasImage())
        return;
    const QPointF center = currentImageRelativeCenterPoint();
    // The floor depends on the viewport, so it is computed afresh for each step and follows the
    // window's size.
    m_zoomScale = std::max(m_zoomScale / kZoomStep, minimumZoomScaleForCurrentViewport());
    updateImageLayout();
    scrollToKeepImageRelativeCenterPoint(center);
}

void KRPhotoZoomController::beginMagnification()
{
    if (!hasImage())
        return;
    // The scale and the centre are fixed for the whole pinch. Each later step is computed from
    // them and not from the step before, so rounding of the scroll position does not add up to a
    // drift.
    m_gestureZoomStartScale = m_zoomScale;
    m_gestureZoomRelativeCenterPoint = currentImageRelativeCenterPoint();
}

void KRPhotoZoomController::changeMagnification(qreal magnification)
{
    if (!hasImage())
        return;
    // The magnification is the total since the pinch began: from a start scale of 0.5, a total of
    // 0.5 gives 0.75. The result is held between the viewport's minimum and kMaximumZoom.
    const qreal target = std::min(std::max((magnification + 1) * m_gestureZoomStartScale,
                                           minimumZoomScaleForCurrentViewport()),
                                  kMaximumZoom);
    // Steps too small to see, and those beyond a limit already reached, skip the layout work.
    if (std::abs(target - m_zoomScale) <= 0.0001)
        return;
    m_zoomScale = target;
    updateImageLayout();
    scrollToKeepImageRelativeCenterPoint(m_gestureZoomRelativeCenterPoint);
}

void KRPhotoZoomController::endMagnification()
{
    if (hasImage())
        m_gestureZoomStartScale = m_zoomScale;
}

void KRPhotoZoomController::copyHTML()
{
    QGuiApplication::clipboard()->setText(htmlForPhoto(m_photoURL, m_photoAlt));
    // The button exists only when copying was allowed, while this method is public and can be
    // called without it.
    if (m_htmlCopyButton)
        m_htmlCopyButton->setText(kCopiedTitle);
}

// MARK: - Window

QWidget* KRPhotoZoomController::window()
{
    // The window with its toolbar comes first: the content needs it as a parent, and the first
    // layout pass at the end of the content setup updates the toolbar's actions.
    setupWindowIfNeeded();
    setupContentIfNeeded();
    return m_window;
}

void KRPhotoZoomController::setupWindowIfNeeded()
{
    if (m_window)
        return;
    m_window = new QMainWindow;
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setMinimumSize(kMinimumSize);
    // From here on eventFilter sees the window's show, move, resize and close events, which drive
    // loading, layout and saving of the frame.
    m_window->installEventFilter(this);
    kr_addCloseShortcut(m_window);
    setupToolbar();
    updateWindowTitle();

    // The geometry bytes are stored as base64 because the setting is a string. A missing or
    // unreadable value falls through to the initial size, centred on the screen.
    const QByteArray frame = QByteArray::fromBase64(UserDefaults::standard().stringForKey(kFrameKey).toLatin1());
    if (frame.isEmpty() || !m_window->restoreGeometry(frame)) {
        m_window->resize(kInitialSize);
        if (const QScreen* screen = m_window->screen()) {
            const QRect available = screen->availableGeometry();
            m_window->move(available.center() - QPoint(kInitialSize.width() / 2, kInitialSize.height() / 2));
        }
    }
}

void KRPhotoZoomController::setupToolbar()
{
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(kToolbarName);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Hiding the toggle action and switching off the window's context menu takes away the built-in
    // ways of hiding the toolbar.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_window->addToolBar(m_toolbar);
    m_window->setContextMenuPolicy(Qt::NoContextMenu);

    m_zoomOutAction = m_toolbar->addAction(kr_imageWithSystemSymbolName(QStringLiteral("minus.magnifyingglass"),
                                                                        QStringLiteral("Zoom Out")),
                                           QStringLiteral("Zoom Out"));
    m_zoomOutAction->setObjectName(QStringLiteral("QuillbyPhotoToolbarZoomOut"));
    m_zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    connect(m_zoomOutAction, &QAction::triggered, this, &KRPhotoZoomController::zoomOut);
    m_zoomInAction = m_toolbar->addAction(kr_imageWithSystemSymbolName(QStringLiteral("plus.magnifyingglass"),
                                                                       QStringLiteral("Zoom In")),
                                          QStringLiteral("Zoom In"));
    m_zoomInAction->setObjectName(QStringLiteral("QuillbyPhotoToolbarZoomIn"));
    m_zoomInAction->setShortcut(QKeySequence::ZoomIn);
    connect(m_zoomInAction, &QAction::triggered, this, &KRPhotoZoomController::zoomIn);
    // Without permission to copy, m_copyAction and m_htmlCopyButton stay null, so code that uses
    // them has to check first.
    if (!m_allowCopy)
        return;

    // An empty expanding widget takes up the free width and pushes the copy button to the far end.
    auto* space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    m_htmlCopyButton = new QPushButton(kCopiedTitle, m_toolbar);
    // Wide enough for either title, so the toolbar does not shift when it changes.
    const int copiedWidth = m_htmlCopyButton->sizeHint().width();
    m_htmlCopyButton->setText(kCopyTitle);
    m_htmlCopyButton->setMinimumWidth(std::max(copiedWidth, m_htmlCopyButton->sizeHint().width()));
    connect(m_htmlCopyButton, &QPushButton::clicked, this, &KRPhotoZoomController::copyHTML);
    m_copyAction = m_toolbar->addWidget(m_htmlCopyButton);
    // The action wraps the button, so name, text and enabled state are kept on both;
    // validateToolbar updates the two together.
    m_copyAction->setObjectName(QStringLiteral("QuillbyPhotoToolbarCopyHTML"));
    m_copyAction->setText(kCopyTitle);
}

void KRPhotoZoomController::setupContentIfNeeded()
{
    if (m_didSetupContent || !m_window)
        return;
    m_didSetupContent = true;
    auto* content = new QWidget(m_window);
    m_window->setCentralWidget(content);

    m_scrollView = new QScrollArea(content);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // updateImageLayout sizes the canvas itself; a resizable widget would be stretched by the
    // scroll area instead.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->viewport()->installEventFilter(this);
    m_scrollView->viewport()->grabGesture(Qt::PinchGesture);

    m_canvasView = new KRPhotoCanvasView;
    m_canvasView->resize(kInitialSize);
    m_imageView = new KRPhotoImageView(m_canvasView);
    m_imageView->setAccessibleName(m_photoAlt.isEmpty() ? QStringLiteral("Photo") : m_photoAlt);
    // Presses fall through to the canvas, which scrolls by dragging.
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The scroll area takes ownership of the canvas, and the image view is the canvas's child, so
    // all of them go away with the window.
    m_scrollView->setWidget(m_canvasView);

    m_progressIndicator = new QBProgressSpinner(content);
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollView, 0, 0);
    // The spinner shares the grid cell with the scroll view, so it lies centred over the photo
    // area; raise() puts it on top.
    layout->addWidget(m_progressIndicator, 0, 0, Qt::AlignCenter);
    m_progressIndicator->raise();
    updateImageLayout();
}

void KRPhotoZoomController::updateWindowTitle()
{
    if (m_window)
        m_window->setWindowTitle(m_imageURL.isEmpty() ? QStringLiteral("Photo") : titleForImageURL(m_imageURL));
}

void KRPhotoZoomController::saveWindowFrame()
{
    if (!m_window)
        return;
    const QString frame = QString::fromLatin1(m_window->saveGeometry().toBase64());
    UserDefaults& defaults = UserDefaults::standard();
    // Comparing first avoids writing the settings when the window has returned to its saved frame.
    if (defaults.stringForKey(kFrameKey) != frame)
        defaults.setObject(frame, kFrameKey);
}

void KRPhotoZoomController::frameDidChange()
{
    // Every step of a drag or of the window's own resizing moves the frame; the
    // settings file is written once the window has come to rest.
    Clock& clock = Clock::current();
    // Each change cancels the waiting save and starts the wait anew, so a drag with many steps
    // ends in one write, kFrameSettleMs after the last step. An ID of 0 means that nothing is
    // waiting.
    if (m_frameSaveTimer)
        clock.cancel(m_frameSaveTimer);
    m_frameSaveTimer = clock.schedule(kFrameSettleMs, this, [this] {
        m_frameSaveTimer = 0;
        saveWindowFrame();
    });
}

// Does the waiting save at once, for the moments when the timer would come too late: the window
// closing and the controller's destruction. With no timer waiting it does nothing.
void KRPhotoZoomController::saveFrameIfPending()
{
    if (!m_frameSaveTimer)
        return;
    Clock::current().cancel(m_frameSaveTimer);
    m_frameSaveTimer = 0;
    saveWindowFrame();
}

bool KRPhotoZoomController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            // m_imageURL is set as soon as a load is accepted, so hiding and showing the window
            // again does not fetch the photo twice. A closed window does not start a load either.
            if (m_imageURL.isEmpty() && !m_closed)
                loadImageURL(QUrl(m_photoURL));
            break;
        case QEvent::Resize:
            windowDidResize();
            frameDidChange();
            break;
        case QEvent::Move:
            frameDidChange();
            break;
        case QEvent::Close:
            saveFrameIfPending();
            // The registry lets go of this controller as it hears of the close: nothing after it.
            windowWillClose();
            // Returning false lets the close go on; this path touches no member after
            // windowWillClose, since the controller may be gone by then.
            return false;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
    if (m_scrollView && watched == m_scrollView->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Pinches reach only some desktops: Ctrl and the wheel zoom everywhere.
            if (wheel->modifiers() & Qt::ControlModifier) {
                // A purely horizontal movement gives 0 and does not zoom. The event is consumed
                // all the same, so the scroll area does not scroll while Ctrl is held.
                const int delta = wheel->angleDelta().y();
                if (delta > 0)
                    zoomIn();
                else if (delta < 0)
                    zoomOut();
                return true;
            }
        } else if (event->type() == QEvent::NativeGesture) {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                m_pinchMagnification = 0;
                beginMagnification();
                return true;
            case Qt::ZoomNativeGesture:
                // Each native event carries just the change since the previous one, while
                // changeMagnification expects the total since the start, hence the running sum.
                m_pinchMagnification += gesture->value();
                changeMagnification(m_pinchMagnification);
                return true;
            case Qt::EndNativeGesture:
                endMagnification();
                return true;
            default:
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void KRPhotoZoomController::windowWillClose()
{
    // Cancelling alone is not enough: an answer may already be queued for the main thread. Raising
    // the request ID makes imageArrived drop it.
    m_closed = true;
    ++m_imageLoadRequestID;
    if (m_imageTask) {
        m_imageTask->cancel();
        m_imageTask.reset();
    }
    // Posting comes last because an observer may destroy this controller while handling it.
    NotificationCenter::defaultCenter().post(ShellNotifications::PhotoWindowDidClose, m_window);
}

// MARK: - Loading

void KRPhotoZoomController::loadImageURL(const QUrl& requested)
{
    // The address is checked before any state changes, so a refused one leaves the current photo,
    // title and request as they were. The image view is used unchecked further down, so the
    // content must have been built; window() does that before handing the window out.
    const QUrl url = normalizedImageURL(requested);
    // A "photo" link may come from any page: only web addresses are fetched.
    if (!url.isValid() || !isWebAddress(url))
        return;
    m_imageURL = url;
    // Copy HTML reads m_photoURL, so from here on it copies the original image's address and not
    // the proxy's.
    m_photoURL = url.toString();
    updateWindowTitle();
    if (m_imageTask) {
        m_imageTask->cancel();
        m_imageTask.reset();
    }
    if (m_movie) {
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    // Clearing the view and the size makes hasImage() false, so the layout pass below empties the
    // image area and disables the zoom and copy actions during the load.
    m_imageView->setImage(QImage());
    m_imageView->setAlphaValue(0.0);
    m_imageSize = QSizeF(0, 0);
    m_zoomScale = 1.0;
    updateImageLayout();
    setLoading(true);

    // The ID is captured by the callback and compared on arrival, which tells this load from an
    // earlier one even for the same address.
    const qint64 requestID = ++m_imageLoadRequestID;
    HttpRequest request(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded));
    request.setTimeoutMs(kRequestTimeoutMs);
    QPointer<KRPhotoZoomController> self(this);
    // A photo link may lead anywhere: the answer is bounded as it arrives.
    m_imageTask = HttpClient::shared().execute(
        ImageDownload::limited(request), [self, requestID, url](const HttpResponse& response) {
            // Decoded here, off the main thread, within the decoder's bound.
            QImage image;
            QByteArray animation;
            // An answer without a status is accepted as long as it has data and no error; where
            // there is a status it must lie between 200 and 299.
            const bool usable =
                !response.error && !response.data.isEmpty() &&
                (!response.hasResponse || (response.statusCode >= 200 && response.statusCode <= 299));
            if (usable) {
                image = ImageDownload::imageOf(response);
                QBuffer buffer;
                buffer.setData(response.data);
                QImageReader reader(&buffer);
                // The raw bytes are kept only for a decodable picture with more than one frame.
                // For still images the array stays empty, and that is how revealLoadedImage tells
                // the two apart.
                if (!image.isNull() && reader.supportsAnimation() && reader.imageCount() > 1)
                    animation = response.data;
            }
            Dispatch::main(self, [self, requestID, url, image, animation] {
                self->imageArrived(requestID, url, image, animation);
            });
        });
}

void KRPhotoZoomController::imageArrived(qint64 requestID, const QUrl& url, const QImage& image,
                                         const QByteArray& animation)
{
    // Drops answers to a load that was replaced or whose window has closed. The task and the
    // spinner are left alone then, as they may belong to a newer load.
    if (requestID != m_imageLoadRequestID || url != m_imageURL)
        return;
    m_imageTask.reset();
    if (image.isNull()) {
        setLoading(false);
        return;
    }
    resizeWindowToMatchImageAspect(positiveSize(image.size()));
    // Resizing can run event handlers before it returns, and these may close the window or start
    // another load, so the request is checked a second time.
    if (requestID != m_imageLoadRequestID || url != m_imageURL)
        return;
    setLoading(false);
    revealLoadedImage(image, animation);
}

void KRPhotoZoomController::resizeWindowToMatchImageAspect(const QSizeF& size)
{
    // A full-screen or maximized window keeps its size; the photo is then just fitted into it.
    if (!m_window || m_window->isFullScreen() || m_window->isMaximized())
        return;
    QSize visible;
    if (const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen())
        visible = screen->availableGeometry().size();
    // The toolbar sits above the photo, not over it: the photo's area below it
    // takes the photo's proportions, and the window adds the toolbar's height.
    const QSize chrome(0, m_window->height() - m_scrollView->height());
    // The toolbar's height is taken off before the calculation and added after it. With a 500 x
    // 540 window and a 40 pixel toolbar, a 1600 x 900 photo gives 800 x 450 for the photo area and
    // 800 x 490 for the window.
    const QSize target = windowSizeForImage(m_window->size() - chrome, size, visible - chrome) + chrome;
    // Keeping the window's position keeps its top edge where it was.
    if (target != m_window->size())
        m_window->resize(target);
}

void KRPhotoZoomController::revealLoadedImage(const QImage& image, const QByteArray& animation)
{
    m_imageView->setAlphaValue(0.0);
    m_imageView->setImage(image);
    if (!animation.isEmpty()) {
        auto* buffer = new QBuffer;
        buffer->setData(animation);
        m_movie = new QMovie(buffer, QByteArray(), m_imageView);
        // The movie reads from the buffer for as long as it plays, so the buffer becomes its
        // child; the movie in turn belongs to the image view.
        buffer->setParent(m_movie);
        // Frames replace the picture without touching m_imageSize, so zoom and layout stay those
        // of the decoded still image.
        connect(m_movie, &QMovie::frameChanged, m_imageView,
                [view = m_imageView, movie = m_movie] { view->setImage(movie->currentImage()); });
        m_movie->start();
    }
    m_imageSize = positiveSize(image.size());
    // The fitted scale needs the new m_imageSize and the viewport as it is after the window's
    // resize, so it is computed here and not before.
    m_zoomScale = defaultZoomScaleForImageSize(m_imageSize, viewportSizeForPhotoLayout());
    updateImageLayout();
    // The animation finds the property by its name at run time, so renaming it in the image view
    // breaks the fade without a compile error.
    auto* fade = new QPropertyAnimation(m_imageView, "alphaValue", m_imageView);
    fade->setDuration(kRevealMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, m_imageView, [view = m_imageView] { view->setAlphaValue(1.0); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void KRPhotoZoomController::setLoading(bool loading)
{
    if (!m_progressIndicator)
        return;
    if (loading) {
        m_progressIndicator->show();
        m_progressIndicator->startAnimation();
    } else {
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
    }
}

// MARK: - Layout

QSizeF KRPhotoZoomController::viewportSizeForPhotoLayout() const
{
    if (!m_window)
        return {};
    // Layouts are normally applied later, from the event loop. Activating them now makes the sizes
    // below current right after a resize.
    if (QLayout* layout = m_window->layout())
        layout->activate();
    if (m_window->centralWidget() && m_window->centralWidget()->layout())
        m_window->centralWidget()->layout()->activate();
    // The viewport is the exact area for the photo; the scroll view and then the central widget
    // stand in while it has no size yet.
    QSizeF size = m_scrollView ? QSizeF(m_scrollView->viewport()->size()) : QSizeF();
    if (size.width() <= 0 || size.height() <= 0)
        size = m_scrollView ? QSizeF(m_scrollView->size()) : QSizeF();
    if ((size.width() <= 0 || size.height() <= 0) && m_window->centralWidget())
        size = m_window->centralWidget()->size();
    return size;
}

qreal KRPhotoZoomController::minimumZoomScaleForCurrentViewport() const
{
    return minimumZoomScale(m_imageSize, viewportSizeForPhotoLayout());
}

void KRPhotoZoomController::updateImageLayout()
{
    if (!m_didSetupContent)
        return;
    // The canvas is at least as large as the viewport and the photo is centred in it. A 1000 x 500
    // photo at 0.5 in an 800 x 600 viewport is shown at 500 x 250, at position (150, 175). On an
    // axis where the photo is larger than the viewport its offset is 0 and the canvas scrolls.
    const QSizeF viewport = viewportSizeForPhotoLayout();
    if (hasImage()) {
        const QSize displayed(std::max(1, rounded(m_imageSize.width() * m_zoomScale)),
                              std::max(1, rounded(m_imageSize.height() * m_zoomScale)));
        const QSize canvas(std::max(displayed.width(), int(viewport.width())),
                           std::max(displayed.height(), int(viewport.height())));
        m_canvasView->resize(canvas);
        m_imageView->setGeometry(QRect(QPoint(int(std::floor((canvas.width() - displayed.width()) / 2.0)),
                                              int(std::floor((canvas.height() - displayed.height()) / 2.0))),
                                       displayed));
        // The scroll bars keep the visible part within the canvas.
    } else {
        m_canvasView->resize(std::max(1, int(viewport.width())), std::max(1, int(viewport.height())));
        m_imageView->setGeometry(QRect());
    }
    // Zoom limits and hasImage() may have changed with the layout, so the actions are brought up
    // to date on each pass.
    validateToolbar();
}

void KRPhotoZoomController::validateToolbar()
{
    if (m_zoomOutAction)
        m_zoomOutAction->setEnabled(canZoomOut());
    if (m_zoomInAction)
        m_zoomInAction->setEnabled(canZoomIn());
    if (m_copyAction)
        m_copyAction->setEnabled(canCopyHTML());
    if (m_htmlCopyButton)
        m_htmlCopyButton->setEnabled(canCopyHTML());
}

QPointF KRPhotoZoomController::currentImageRelativeCenterPoint() const
{
    if (!hasImage() || !m_scrollView)
        return {0.5, 0.5};
    const QRect image = m_imageView->geometry();
    if (image.width() <= 0 || image.height() <= 0)
        return {0.5, 0.5};
    const QSize clip = m_scrollView->viewport()->size();
    // The middle of the visible area in canvas coordinates, as a fraction of the photo. With a
    // photo 1000 wide at x 0, a viewport 400 wide and a scroll value of 300, this is (300 + 200) /
    // 1000 = 0.5.
    const qreal x = (m_scrollView->horizontalScrollBar()->value() + clip.width() / 2.0 - image.x()) / image.width();
    const qreal y = (m_scrollView->verticalScrollBar()->value() + clip.height() / 2.0 - image.y()) / image.height();
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

void KRPhotoZoomController::scrollToKeepImageRelativeCenterPoint(const QPointF& point)
{
    if (!hasImage() || !m_scrollView)
        return;
    const QRect image = m_imageView->geometry();
    const QSize clip = m_scrollView->viewport()->size();
    if (image.width() <= 0 || image.height() <= 0 || clip.width() <= 0 || clip.height() <= 0)
        return;
    // The reverse calculation, which needs the new geometry, so updateImageLayout must have run.
    // If the photo above grows to 1250, the point 0.5 lies at 625 and the scroll value becomes
    // 425. The scroll bars limit values outside their range.
    const QPointF target(image.x() + image.width() * point.x(), image.y() + image.height() * point.y());
    m_scrollView->horizontalScrollBar()->setValue(rounded(target.x() - clip.width() / 2.0));
    m_scrollView->verticalScrollBar()->setValue(rounded(target.y() - clip.height() / 2.0));
}

void KRPhotoZoomController::scrollToTopLeft()
{
    if (!m_scrollView)
        return;
    m_scrollView->horizontalScrollBar()->setValue(0);
    m_scrollView->verticalScrollBar()->setValue(0);
}

void KRPhotoZoomController::windowDidResize()
{
    // A resize leaves the zoom as it is and just lays out the canvas again. Unlike zooming, it
    // does not keep the centre point: a canvas that can be dragged goes back to its top left
    // corner.
    updateImageLayout();
    if (m_canvasView && m_canvasView->shouldAllowDragScrolling())
        scrollToTopLeft();
}
