// Opens the main window as the program does and prints the monotonic clock, in
// nanoseconds, once its first paint has reached the screen; then leaves at once.
// It is linked with every library the program links, so that it loads what the
// program loads before its first paint. The page itself keeps loading in the
// background and is not waited for.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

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

class FirstPaintWatcher : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget* window) : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            m_seen = true;
            // The paint reaches the screen before the loop turns again.
            QTimer::singleShot(0, [] { printNowAndLeave(); });
        }
        return false;
    }

private:
    QWidget* m_window;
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
    FirstPaintWatcher watcher(window);
    app.installEventFilter(&watcher);
    window->show();
    return app.exec();
}
