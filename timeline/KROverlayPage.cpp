/*
 * Stacks a header over a web view and keeps the address until loadURL() is called, so a caller can
 * set up the page before anything loads.
 */
#include "timeline/KROverlayPage.h"

#include <QVBoxLayout>

#include "shell/helpers/AppearanceExtensions.h"
#include "timeline/KROverlayHeader.h"
#include "timeline/KRServiceWebView.h"

KROverlayPage::KROverlayPage(const QString& title, const QUrl& url, QWidget* parent)
    : QWidget(parent), m_header(new KROverlayHeader(title, this)), m_webView(new KRServiceWebView(this)), m_url(url)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_webView);
    // Focusing the overlay focuses its page, so callers can treat it as a plain widget.
    setFocusProxy(m_webView);
    if (kr_isDarkMode())
        m_webView->setPageBackgroundColor(Qt::transparent);
}

void KROverlayPage::loadURL()
{
    m_webView->load(m_url);
}
