#pragma once

#include <QUrl>
#include <QWidget>

class KROverlayHeader;
class KRServiceWebView;

// An overlay page whose keyboard selection is the main window's own: a header
// with a back button over one service page (the topic and following overlays).
class KROverlayPage : public QWidget
{
    Q_OBJECT

public:
    KROverlayPage(const QString& title, const QUrl& url, QWidget* parent = nullptr);

    KRServiceWebView* webView() const { return m_webView; }
    KROverlayHeader* header() const { return m_header; }
    QUrl url() const { return m_url; }
    void loadURL();

private:
    KROverlayHeader* m_header;
    KRServiceWebView* m_webView;
    QUrl m_url;
};
