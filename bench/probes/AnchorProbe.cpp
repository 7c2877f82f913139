// The yardsticks the program's start is measured against, as small as a Qt
// program gets:
//   window  opens a bare Qt main window of the main window's first size and
//           prints the monotonic clock, in nanoseconds, once its first paint
//           has reached the screen; then leaves at once;
//   exit    makes the application object and leaves, as a start that hands
//           its arguments over and goes would at best.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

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
    const bool window = argc > 1 && std::strcmp(argv[1], "window") == 0;
    QApplication app(argc, argv);
    if (!window)
        return 0;
    QMainWindow bare;
    bare.resize(1000, 720);
    FirstPaintWatcher watcher(&bare);
    app.installEventFilter(&watcher);
    bare.show();
    return app.exec();
}
