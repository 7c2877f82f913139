// The sections whose menus name the default browser ("Open in Firefox"), used as
// a person uses them on a desktop whose answer to "which browser?" takes over a
// second: Movies, the Notes actions menu and Categories, ten times each, in the
// main window, offscreen, against the local service. The event loop must never
// wait on the desktop's answer (goal: no stall over 50 ms).

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "library/QBMoviesController.h"
#include "manage/QBCategoriesController.h"
#include "notes/QBNotesController.h"
#include "platform/UrlOpener.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineController.h"

namespace {

// Lets the loop run for a moment, as a person looks at what a click showed.
void glance(int ms = 30)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

static void BM_Stall_OpenInMenus(benchmark::State& state)
{
    TestEnvironment environment;
    environment.signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
    KRSectionPanes panes;
    panes.provide<QBMoviesController>(int(KRSectionKind::Movies));
    panes.provide<QBCategoriesController>(int(KRSectionKind::Categories));
    panes.provide<QBNotesController>(int(KRSectionKind::Notes));
    KRTimelineController window(panes);
    window.resize(1000, 720);
    window.show();
    glance(200);

    // One round: Movies, Notes and its actions menu, Categories.
    const auto round = [&window] {
        window.showSection(int(KRSectionKind::Movies));
        glance();
        window.showSection(int(KRSectionKind::Notes));
        glance();
        if (auto* actions = window.findChild<QToolButton*>(QStringLiteral("actionsButton")); actions && actions->menu()) {
            actions->menu()->popup(actions->mapToGlobal(actions->rect().bottomLeft()));
            glance();
            actions->menu()->hide();
        }
        window.showSection(int(KRSectionKind::Categories));
        glance();
    };

    // The first visit of each pane builds what all its later visits share; it is
    // told apart, as it has nothing to do with the menus' titles.
    StallWatchdog watchdog;
    {
        DesktopUrlOpener opener;
        UrlOpener::Scoped desktop(&opener);
        watchdog.start();
        round();
        watchdog.stop();
    }
    state.counters["first_visit_stall_ms"] = watchdog.longestStallMs();

    double longest = 0;
    for (auto _ : state) {
        // The desktop's own opener, asked afresh, as at the program's start.
        DesktopUrlOpener opener;
        UrlOpener::Scoped desktop(&opener);
        watchdog.start();
        for (int i = 0; i < 10; ++i)
            round();
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_Stall_OpenInMenus)->Unit(benchmark::kMillisecond)->Iterations(2);
