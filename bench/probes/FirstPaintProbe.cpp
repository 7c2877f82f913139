// Opens the main window and prints the monotonic clock, in nanoseconds, at the
// first paint of any of its views; then leaves at once. The page itself keeps
// loading in the background and is not waited for.

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "timeline/KRTimelineController.h"

namespace {

class FirstPaintWatcher : public QObject
{
public:
    explicit FirstPaintWatcher(QWidget* window) : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    QWidget* m_window;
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
