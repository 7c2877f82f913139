#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "shell/seams/KRToolWindow.h"

class WebPageView;
namespace Ui {
class VideoZoom;
}

// A window playing one video, through a small page of the program's resources
// ("Video.html") with the video's address in place of its "[URL]". Where the
// page cannot play the video, it says so.
class QBVideoZoomController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    explicit QBVideoZoomController(const QString& url);
    ~QBVideoZoomController() override;

    QWidget* window() override;

    QString videoURL() const { return m_videoURL; }
    WebPageView* webView() const;

    // The page for `url`: the template with every "[URL]" replaced by the
    // address escaped for HTML; for an address that is not http or https, a
    // page that says it cannot be played.
    static QString pageForVideoURL(const QString& templateText, const QString& url);
    // The template's text.
    static QString videoTemplate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void setupVideo();
    void updateTitle();

    QString m_videoURL;
    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::VideoZoom> m_ui;
};
