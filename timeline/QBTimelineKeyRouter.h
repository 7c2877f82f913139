#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "timeline/QBSwipeGesture.h"

class KRServiceWebView;

// The main window's keys in its pages. Up, Down and Return typed while a page
// has the focus go to the nearest page controller above the page, or to the
// window for pages without one; with the focus anywhere else (the sidebar, a
// text field) every key goes its usual way. A horizontal swipe in a page asks
// the window to go back one overlay.
class QBTimelineKeyRouter : public QObject
{
    Q_OBJECT

public:
    // `windowKeys` takes the keys of pages without a controller of their own;
    // `canGoBack` tells whether an overlay is there for a swipe to go back from.
    QBTimelineKeyRouter(QWidget* window, std::function<void(int key)> windowKeys,
                        std::function<bool()> canGoBack = {}, QObject* parent = nullptr);
    ~QBTimelineKeyRouter() override;

    // The page a widget belongs to (the page itself or its inner view); none outside pages.
    static KRServiceWebView* enclosingPage(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool routeKey(KRServiceWebView* page, int key);

    QPointer<QWidget> m_window;
    std::function<void(int key)> m_windowKeys;
    std::function<bool()> m_canGoBack;
    QBSwipeGesture m_swipe;
};
