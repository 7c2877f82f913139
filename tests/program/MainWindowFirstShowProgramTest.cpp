// The built program's main window on a real X display (where its pages draw
// through the graphics card, unlike offscreen), watched from outside as a
// person sees it: from its first showing until its first page has loaded it is
// one window, shown once, where it stays, and never a black rectangle. A first
// start that signs in, then a later start at the place the first one kept.

#include <atomic>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include "platform/KeychainStore.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/program/ProgramTest.h"

namespace {

// Windows are told apart by this title, both when counting maps and when taking pictures of them.
const QString kMainWindowTitle = QStringLiteral("Quillby");

// Milliseconds of the system-wide monotonic clock, which setting the time of day does not disturb.
// Both this process and the program can read it, so their times compare directly. 12 s and
// 345678901 ns give 12345.
long long monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000LL + now.tv_nsec / 1000000;
}

// Xvfb on a display number it chooses itself, with a window manager on it when
// one is installed: the manager is what places a new window, and places it
// again when a program makes its window anew.
class VirtualDisplay
{
public:
    ~VirtualDisplay()
    {
        // The window manager goes first, since it is a client of the server. Each process gets
        // five seconds to end by itself before it is killed, and one that was never started is
        // skipped.
        for (QProcess* process : {&m_windowManager, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // An error, or nothing once the display (and its manager) are ready.
    QString start()
    {
        // Without -noreset the server starts over whenever its last client
        // leaves, and a client connecting meanwhile is turned away.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-noreset")});
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("Xvfb did not start");
        QByteArray number;
        // The number can arrive in pieces, so only a newline proves it complete: stopping at the
        // first read could take "9" for display 99. waitForReadyRead() turns false when time runs
        // out or the server ends, which leaves the loop without a newline.
        while (!number.contains('\n') && m_server.waitForReadyRead(20000))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not say its display");
        // "99" and a newline become ":99", the form DISPLAY takes.
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        // A missing window manager is no error. The test then runs without one, and
        // hasWindowManager() stays false.
        if (openbox.isEmpty())
            return QString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(environment);
        // Merged, so that the error text below also contains what openbox wrote to its standard
        // error.
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted(10000))
            return QStringLiteral("openbox did not start");
        // A started process is not yet a manager in charge. Starting the program too early would
        // let its window be placed before the manager could do it.
        const long long deadline = monotonicMs() + 20000;
        while (!windowManagerRunning()) {
            if (monotonicMs() > deadline || m_windowManager.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not take the display (exit %1): ").arg(m_windowManager.exitCode()) +
                       QString::fromLocal8Bit(m_windowManager.readAll());
            // Serves as a 20 ms pause between tries, and lets QProcess notice an early exit, as no
            // event loop runs here.
            m_windowManager.waitForFinished(20);
        }
        m_hasWindowManager = true;
        return QString();
    }

    QString name() const { return m_name; }
    bool hasWindowManager() const { return m_hasWindowManager; }

private:
    // A running manager names its check window on the root window.
    bool windowManagerRunning() const
    {
        // xcb_connect() returns an object even when it fails, so the error has to be asked for,
        // and the object must be disconnected either way.
        xcb_connection_t* connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        bool running = false;
        if (!xcb_connection_has_error(connection)) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            // An array instead of a pointer, so that `sizeof name - 1` is the length of the text
            // without its NUL.
            const char name[] = "_NET_SUPPORTING_WM_CHECK";
            xcb_intern_atom_reply_t* atom =
                xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
            // The lookup passes 1 for "only if it exists". Until some client has created the atom
            // the answer is none, and the probe does not create it itself.
            if (atom && atom->atom != XCB_ATOM_NONE) {
                xcb_get_property_reply_t* property = xcb_get_property_reply(
                    connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
                // The property holds one window id of 32 bits, hence 4 bytes. An unset property
                // has length 0.
                running = property && xcb_get_property_value_length(property) == 4;
                free(property);
            }
            free(atom);
        }
        xcb_disconnect(connection);
        return running;
    }

    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
    // Set only after the manager has claimed the display, not when its process starts.
    bool m_hasWindowManager = false;
};

// Every top-level window of the display as the X server tells of it: when each
// is mapped and unmapped, and, while a window titled as the main window is
// viewable, where it is and whether what it shows is all black.
class WindowWatch
{
public:
    // What is known of one top-level window. Entries stay after the window is destroyed, so a
    // program that makes its window anew shows up as two windows.
    struct Window
    {
        QString title;
        int maps = 0;
        int unmaps = 0;
        bool destroyed = false;
    };
    // One look at a main window: the time on the monotonic clock, the place in root coordinates,
    // the size and whether it was all black. Looks whose pixels could not be read are not kept.
    struct Frame
    {
        long long ms = 0;
        xcb_window_t window = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool black = false;
    };

    explicit WindowWatch(const QString& display) : m_display(display.toLatin1())
    {
        // Started in the body and not in the initialiser list, because the flags, the mutex and
        // the maps the thread uses are declared after `m_thread` and must exist first.
        m_thread = std::thread([this] { run(); });
        // Returns once the thread has asked for the root window's events or has failed to connect,
        // so a program started afterwards is watched from its first window. The caller has to look
        // at error() to tell the two apart.
        while (!m_ready.load())
            std::this_thread::yield();
    }
    ~WindowWatch()
    {
        // The loop sees the flag after its current round. The join has to end before the members
        // go, as the thread uses them to the last.
        m_stop = true;
        m_thread.join();
    }

    QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    // The windows that were ever mapped with the main window's title.
    std::map<xcb_window_t, Window> mainWindows() const
    {
        std::lock_guard lock(m_mutex);
        std::map<xcb_window_t, Window> windows;
        // The title compared here is the one read when the window was mapped; windows that were
        // created but never mapped are left out.
        for (const auto& [id, window] : m_windows) {
            if (window.maps > 0 && window.title == kMainWindowTitle)
                windows[id] = window;
        }
        return windows;
    }
    std::vector<Frame> frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    // Counts the looks taken at `ms` or later, which lets the test wait for pictures of the loaded
    // page.
    int framesSince(long long ms) const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const Frame& frame : m_frames)
            count += frame.ms >= ms ? 1 : 0;
        return count;
    }

private:
    // The thread's whole life. Apart from the mutex-guarded records, the X connection is used by
    // this thread alone.
    void run()
    {
        m_connection = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            fail(QStringLiteral("cannot connect to the display"));
            xcb_disconnect(m_connection);
            // Set on failure too; the constructor would otherwise spin forever.
            m_ready = true;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Makes the root window report the creation of its direct children, which is how new
        // top-level windows are found.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_ready = true;

        long long lastLook = 0;
        while (!m_stop.load() && !xcb_connection_has_error(m_connection)) {
            // Takes every event already queued before looking, so that the list of windows is up
            // to date.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                handle(event);
                free(event);
            }
            // About two looks a frame at 60 frames a second, as long as reading
            // the window's pixels keeps up.
            if (monotonicMs() - lastLook >= 8) {
                // Noted before the look and not after it, so the time spent reading pixels counts
                // towards the 8 ms.
                lastLook = monotonicMs();
                look();
            }
            // Sleeps until the server sends something, but 4 ms at most, so that the next look and
            // the stop flag are not held up on a quiet display.
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, 4);
        }
        xcb_disconnect(m_connection);
    }

    void fail(const QString& error)
    {
        std::lock_guard lock(m_mutex);
        // The first error is kept, as later ones tend to follow from it.
        if (m_error.isEmpty())
            m_error = error;
    }

    // Asks the server for the window's current WM_NAME, at most 256 units of 4 bytes. A window
    // that has gone meanwhile gives no reply, and the title is then empty.
    QString title(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        QString text;
        if (reply)
            text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
        free(reply);
        return text;
    }

    void mapped(xcb_window_t window)
    {
        // The round trip to the server is made before locking, so the test's thread never waits on
        // the X server. mapped() takes the mutex itself, so callers must have let go of it:
        // std::mutex cannot be locked twice by one thread.
        const QString name = title(window);
        std::lock_guard lock(m_mutex);
        Window& known = m_windows[window];
        ++known.maps;
        // An empty answer does not wipe out a title already known.
        if (!name.isEmpty())
            known.title = name;
    }

    void handle(xcb_generic_event_t* event)
    {
        // The top bit marks events that another client sent and is masked off. Errors of earlier
        // requests, for example on a window that has just gone, arrive as type 0 and fall through
        // to the default.
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // Menus and tooltips place themselves; only a program's windows are watched.
            if (created->parent != m_root || created->override_redirect)
                return;
            {
                std::lock_guard lock(m_mutex);
                // Creates the entry with zero counts. The other events are ignored for windows
                // that have none, which is how menus and tooltips stay out.
                m_windows[created->window];
            }
            // From now on the window tells of its own maps; one made and mapped
            // before this point is counted from its state.
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            // A window manager may put the window inside a frame of its own. It is then no longer
            // a child of the root, and the root's events stop telling of it, so the window's own
            // events are needed.
            xcb_change_window_attributes(m_connection, created->window, XCB_CW_EVENT_MASK, &mask);
            // Asked after the events were requested, so a map between the two steps is not missed.
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, created->window), nullptr);
            if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
                mapped(created->window);
            free(attributes);
            return;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            bool watched = false;
            {
                std::lock_guard lock(m_mutex);
                // A mapped child of the root is reported twice, through the root and through the
                // window itself. Only the report whose `event` is the window counts; otherwise one
                // showing would look like two.
                watched = map->event == map->window && m_windows.count(map->window);
            }
            if (watched)
                mapped(map->window);
            return;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            std::lock_guard lock(m_mutex);
            // The same rule as for maps: only the window's own report is counted.
            if (unmap->event == unmap->window && m_windows.count(unmap->window))
                ++m_windows[unmap->window].unmaps;
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            std::lock_guard lock(m_mutex);
            // No such test is needed here, because setting the flag a second time changes nothing.
            if (m_windows.count(destroyed->window))
                m_windows[destroyed->window].destroyed = true;
            return;
        }
        default:
            return;
        }
    }

    // Where each viewable main window is, and what it shows.
    void look()
    {
        // The ids are copied under the lock and the server is asked without it, since each look
        // makes several round trips.
        std::vector<xcb_window_t> windows;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [id, window] : m_windows) {
                if (window.maps > 0 && !window.destroyed)
                    windows.push_back(id);
            }
        }
        for (const xcb_window_t window : windows) {
            // Read afresh at each look, so a window counts from the moment it bears the title.
            if (title(window) != kMainWindowTitle)
                continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
            // Viewable means that the window and all its ancestors are mapped. The pixels of a
            // window that is not viewable cannot be fetched.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!viewable)
                continue;
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
            // The geometry's own x and y are relative to the parent, which may be the manager's
            // frame. Translating the corner 0,0 to the root gives the place on the screen.
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
            // Either reply is null if the window vanished since the last question.
            if (geometry && place) {
                Frame frame;
                frame.ms = monotonicMs();
                frame.window = window;
                frame.x = place->dst_x;
                frame.y = place->dst_y;
                frame.width = geometry->width;
                frame.height = geometry->height;
                const bool read = allBlack(window, geometry->width, geometry->height, &frame.black);
                // A failed read is left out, so it counts neither as black nor as painted.
                if (read) {
                    std::lock_guard lock(m_mutex);
                    m_frames.push_back(frame);
                }
            }
            free(geometry);
            free(place);
        }
    }

    // Whether every pixel the window shows is black; false when it cannot be read.
    bool allBlack(xcb_window_t window, int width, int height, bool* black)
    {
        // The plane mask 0x00ffffff keeps the 24 colour bits and zeroes the rest, so an unused
        // fourth byte cannot make a black pixel look lit.
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height),
                          0x00ffffff),
            nullptr);
        if (!image)
            return false;
        const uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        // An image without data is not called black. The loop stops at the first byte that is not
        // zero, so one lit pixel settles it.
        bool dark = length > 0;
        for (int i = 0; dark && i < length; ++i)
            dark = data[i] == 0;
        *black = dark;
        free(image);
        return true;
    }

    QByteArray m_display;
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    // Guards `m_error`, `m_windows` and `m_frames`, which the watching thread writes and the test
    // reads. It is mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QString m_error;
    std::map<xcb_window_t, Window> m_windows;
    std::vector<Frame> m_frames;
};

// Each change of what the main window looked like, from its first look on.
QString describe(const std::vector<WindowWatch::Frame>& frames)
{
    QStringList lines;
    if (!frames.empty())
        lines << QStringLiteral("first look at %1 ms of the monotonic clock").arg(frames.front().ms);
    const WindowWatch::Frame* last = nullptr;
    for (const WindowWatch::Frame& frame : frames) {
        // A look equal to the last one listed is skipped, so hundreds of frames shrink to a line
        // for each change.
        if (last && frame.window == last->window && frame.x == last->x && frame.y == last->y &&
            frame.width == last->width && frame.height == last->height && frame.black == last->black)
            continue;
        lines << QStringLiteral("%1 ms: window 0x%2 at %3,%4 size %5x%6%7")
                     .arg(frame.ms - frames.front().ms)
                     .arg(frame.window, 0, 16)
                     .arg(frame.x)
                     .arg(frame.y)
                     .arg(frame.width)
                     .arg(frame.height)
                     .arg(frame.black ? QStringLiteral(", all black") : QString());
        // Points into the caller's vector, which is not changed during the loop.
        last = &frame;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class MainWindowFirstShowProgramTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        addAccount(QStringLiteral("shown_"));
    }

    void start(const QString& display, const QStringList& arguments)
    {
        // The program must draw on the virtual display: DISPLAY names it and QT_QPA_PLATFORM
        // selects X11. WAYLAND_DISPLAY is removed so that nothing reaches the desktop session the
        // tests were started from.
        startProgram(arguments, [&](QProcessEnvironment& environment) {
            environment.insert(QStringLiteral("DISPLAY"), display);
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.insert(QStringLiteral("QUILLBY_TEST_ALERT_ANSWERS"), QStringLiteral("1000"));
            environment.insert(QStringLiteral("QUILLBY_TEST_REPORT_LOADED"), QStringLiteral("1"));
        });
    }

    // The moment the main window's first page loaded, in milliseconds of the
    // monotonic clock; the program's errors in `errors`.
    long long waitUntilLoaded(QString* errors)
    {
        // Stays 0 if the program ends or two minutes pass without a report, so callers have to
        // check for a value above 0.
        long long loaded = 0;
        waitFor(
            [&] {
                *errors += QString::fromUtf8(m_program.readAllStandardError());
                const int at = errors->indexOf(QStringLiteral("loaded: "));
                if (at >= 0) {
                    const int end = errors->indexOf(QLatin1Char('\n'), at);
                    // Skips the 8 characters of "loaded: " and divides by a million, so
                    // 12345678901 becomes 12345, on the scale of monotonicMs().
                    loaded = errors->mid(at + 8, end - at - 8).toLongLong() / 1000000;
                }
                return loaded > 0 || m_program.state() == QProcess::NotRunning;
            },
            120000);
        return loaded;
    }

    // Ends the program with SIGTERM and expects an ordinary exit with code 0, not a death by the
    // signal. The next start relies on what this one kept.
    void stop()
    {
        ::kill(pid_t(m_program.processId()), SIGTERM);
        ASSERT_TRUE(m_program.waitForFinished(20000));
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_program.exitCode(), 0);
    }
};

TEST_F(MainWindowFirstShowProgramTest, TheMainWindowShowsOncePaintedWhereItStaysUntilItsPageHasLoaded)
{
    if (!VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed: the program's windows need a display of their own";
    // One display serves both starts, so the place kept by the first still means the same to the
    // second.
    VirtualDisplay display;
    const QString error = display.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    SCOPED_TRACE(display.hasWindowManager() ? "placed by openbox" : "on a display without a window manager");

    // The first start signs in from the welcome window; the later one finds the
    // account and shows the main window straight away, where the first left it.
    const struct
    {
        const char* start;
        QStringList arguments;
    } starts[] = {
        {"first start", {QStringLiteral("quillby://signin/") + m_token}},
        {"later start", {}},
    };
    for (const auto& run : starts) {
        SCOPED_TRACE(run.start);
        // Made before the program starts, so its first window is not missed, and made anew for
        // each start, so the counts begin at zero.
        WindowWatch watch(display.name());
        ASSERT_TRUE(watch.error().isEmpty()) << watch.error().toStdString();
        start(display.name(), run.arguments);
        QString errors;
        const long long loaded = waitUntilLoaded(&errors);
        ASSERT_GT(loaded, 0) << errors.toStdString();
        // What the loaded page first looks like, too.
        ASSERT_TRUE(waitFor([&] { return watch.framesSince(loaded) >= 5; }, 30000));

        // Copied while the program still runs: the unmapping and destruction that come with stop()
        // must not count against it.
        const std::map<xcb_window_t, WindowWatch::Window> windows = watch.mainWindows();
        const std::vector<WindowWatch::Frame> frames = watch.frames();
        // What the program said, for a failure's reader.
        errors += QString::fromUtf8(m_program.readAllStandardError());
        const std::string seen = (describe(frames) + QStringLiteral("\nThe program said:\n") + errors).toStdString();
        // An assertion and not an expectation, because the code below takes the first element of
        // the map.
        ASSERT_FALSE(windows.empty()) << seen;
        EXPECT_EQ(windows.size(), 1u) << "each made again is a blink and a new placement\n" << seen;
        const WindowWatch::Window& window = windows.begin()->second;
        EXPECT_EQ(window.maps, 1) << seen;
        EXPECT_EQ(window.unmaps, 0) << seen;
        EXPECT_FALSE(window.destroyed) << seen;
        ASSERT_FALSE(frames.empty());
        const WindowWatch::Frame& first = frames.front();
        for (const WindowWatch::Frame& frame : frames) {
            // Compared with the very first look and not with the one before, so a window that
            // drifts in small steps is caught as well.
            const bool moved = frame.x != first.x || frame.y != first.y || frame.width != first.width ||
                               frame.height != first.height;
            if (frame.black || moved) {
                ADD_FAILURE() << (frame.black ? "black" : "moved") << " " << frame.ms - first.ms
                              << " ms after it was first shown\n" << seen;
                // One failure is enough, since `seen` already lists every change.
                break;
            }
        }
        stop();
    }
}
