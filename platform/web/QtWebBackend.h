#pragma once

#include "platform/WebBackend.h"

// The web module's backend: page views through Qt WebEngine.
class QtWebBackend : public WebBackend
{
public:
    void registerSecureScheme(const QByteArray& scheme) override;
    void installSchemeHandler(const QByteArray& scheme, std::function<WebSchemeReply(const QUrl&)> handler) override;
    WebView* makeView(const WebViewSettings& settings, WebViewClient* client, QWidget* parent) override;
};
