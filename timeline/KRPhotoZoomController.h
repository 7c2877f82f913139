#pragma once

#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QUrl>

#include "platform/Clock.h"
#include "shell/seams/KRToolWindow.h"

class HttpTask;
class KRPhotoCanvasView;
class KRPhotoImageView;
class QAction;
class QByteArray;
class QMainWindow;
class QMovie;
class QPushButton;
class QScrollArea;
class QToolBar;
class QBProgressSpinner;

// A window showing one photo given by its URL: it loads the image, takes the
// photo's proportions within the screen, fits the photo, zooms with the toolbar,
// a pinch or Ctrl+wheel, scrolls a zoomed photo by dragging it, and, when its
// opener allows, copies an <img> element for the photo. Photos served through
// the service's photo proxy are shown from the original image's own URL.
class KRPhotoZoomController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    static constexpr qreal kMaximumZoom = 8.0;
    static constexpr qreal kZoomStep = 1.25;
    static constexpr int kMaximumSide = 800;
    static inline const QSize kMinimumSize{280, 240};
    static inline const QSize kInitialSize{500, 500};
    // A moved or resized window's frame is kept once it has stayed put this long.
    static constexpr int kFrameSettleMs = 500;

    KRPhotoZoomController(const QString& url, const QString& altText, bool allowCopy);
    ~KRPhotoZoomController() override;

    // Photo and video windows made from the registry's requests; every other kind goes to `fallback`.
    static Factory toolWindowFactory(Factory fallback);

    // Builds the window on first use; showing it loads the photo once.
    QWidget* window() override;

    QString photoURL() const { return m_photoURL; }
    QString photoAlt() const { return m_photoAlt; }
    bool isAllowCopy() const { return m_allowCopy; }
    QUrl imageURL() const { return m_imageURL; }
    QSizeF imageSize() const { return m_imageSize; }
    qreal zoomScale() const { return m_zoomScale; }
    bool isLoading() const;
    bool hasImage() const;

    void zoomIn();
    void zoomOut();
    void copyHTML();
    // Toolbar validation.
    bool canZoomIn() const;
    bool canZoomOut() const;
    bool canCopyHTML() const { return hasImage(); }

    // A pinch: `magnification` is relative to the zoom when it began.
    void beginMagnification();
    void changeMagnification(qreal magnification);
    void endMagnification();

    // The original image of a photo-proxy address; any other URL unchanged, an invalid one none.
    static QUrl normalizedImageURL(const QUrl& url);
    static QString titleForImageURL(const QUrl& url);
    // The window size that gives a `frame`-sized window the image's proportions,
    // no side above 800, at least the minimum size and at most `visible`.
    static QSize windowSizeForImage(const QSize& frame, const QSizeF& image, const QSize& visible);
    static qreal defaultZoomScaleForImageSize(const QSizeF& image, const QSizeF& viewport);
    static qreal minimumZoomScale(const QSizeF& image, const QSizeF& viewport);
    // The element Copy HTML copies: the address escaped for an attribute, the alt
    // text without quotes or apostrophes.
    static QString htmlForPhoto(const QString& photoURL, const QString& altText);

    // The parts of the window, for tests.
    QScrollArea* scrollView() const { return m_scrollView; }
    KRPhotoImageView* imageView() const { return m_imageView; }
    QAction* zoomInAction() const { return m_zoomInAction; }
    QAction* zoomOutAction() const { return m_zoomOutAction; }
    QAction* copyHTMLAction() const { return m_copyAction; }
    QPushButton* htmlCopyButton() const { return m_htmlCopyButton; }
    QToolBar* toolbar() const { return m_toolbar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupWindowIfNeeded();
    void setupContentIfNeeded();
    void setupToolbar();
    void updateWindowTitle();
    void saveWindowFrame();
    void frameDidChange();
    void saveFrameIfPending();
    void loadImageURL(const QUrl& url);
    void imageArrived(qint64 requestID, const QUrl& url, const QImage& image, const QByteArray& animation);
    void resizeWindowToMatchImageAspect(const QSizeF& size);
    void revealLoadedImage(const QImage& image, const QByteArray& animation);
    void setLoading(bool loading);
    QSizeF viewportSizeForPhotoLayout() const;
    qreal minimumZoomScaleForCurrentViewport() const;
    void updateImageLayout();
    void validateToolbar();
    QPointF currentImageRelativeCenterPoint() const;
    void scrollToKeepImageRelativeCenterPoint(const QPointF& point);
    void scrollToTopLeft();
    void windowDidResize();
    void windowWillClose();

    QString m_photoURL;
    QString m_photoAlt;
    bool m_allowCopy = false;
    QUrl m_imageURL;
    std::shared_ptr<HttpTask> m_imageTask;
    qint64 m_imageLoadRequestID = 0;
    QSizeF m_imageSize{0, 0};
    qreal m_zoomScale = 1.0;
    qreal m_gestureZoomStartScale = 1.0;
    QPointF m_gestureZoomRelativeCenterPoint{0.5, 0.5};
    // What a pinch has added up to since it began.
    qreal m_pinchMagnification = 0;
    bool m_didSetupContent = false;
    bool m_closed = false;

    QPointer<QMainWindow> m_window;
    QScrollArea* m_scrollView = nullptr;
    KRPhotoCanvasView* m_canvasView = nullptr;
    KRPhotoImageView* m_imageView = nullptr;
    QBProgressSpinner* m_progressIndicator = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_zoomOutAction = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_copyAction = nullptr;
    QPushButton* m_htmlCopyButton = nullptr;
    QMovie* m_movie = nullptr;
    Clock::TimerId m_frameSaveTimer = 0;
};
