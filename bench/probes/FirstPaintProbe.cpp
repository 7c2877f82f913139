// Opens the main window as the program does and prints the monotonic clock, in
// nanoseconds, once its first paint has reached the screen; then leaves at once.
// It is linked with every library the program links, so that it loads what the
// program loads before its first paint. The page itself keeps loading in the
// background and is not waited for.
//
// With the argument "page" it goes on until the Timeline's page has loaded
// (the web module loaded and the engine started on the way), then prints the
// longest time, in milliseconds, that the interface went without turning
// since the first paint, and the milliseconds from the first paint to the
// page; then leaves.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "testing/StallWatchdog.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTimelineController.h"

namespace {

void printNowAndLeave()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    std::_Exit(0);
}

// After the first paint: watches the interface until the Timeline's page has loaded.
void watchUntilThePage(KRTimelineController* window)
{
    auto* watchdog = new StallWatchdog;
    watchdog->start();
    auto* sincePaint = new QElapsedTimer;
    sincePaint->start();
    auto* poll = new QTimer;
    auto connected = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, [=] {
        KRServiceWebView* page = window->currentWebView();
        if (!page || *connected)
            return;
        *connected = true;
        QObject::connect(page, &WebPageView::loadFinished, [=](bool) {
            std::printf("%.1f %.1f\n", watchdog->longestStallMs(), sincePaint->nsecsElapsed() / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        });
    });
    poll->start(1);
    QTimer::singleShot(30000, [] { std::_Exit(1); });
}

class FirstPaintWatcher : public QObject
{
public:
    FirstPaintWatcher(KRTimelineController* window, bool untilThePage) : m_window(window), m_untilThePage(untilThePage)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            m_seen = true;
            // The paint reaches the screen before the loop turns again.
            if (m_untilThePage)
                watchUntilThePage(m_window);
            else
                QTimer::singleShot(0, [] { printNowAndLeave(); });
        }
        return false;
    }

private:
    KRTimelineController* m_window;
    bool m_untilThePage;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillby"));
    auto* window = new KRTimelineController;
    FirstPaintWatcher watcher(window, argc > 1 && std::strcmp(argv[1], "page") == 0);
    app.installEventFilter(&watcher);
    window->show();
    return app.exec();
}
