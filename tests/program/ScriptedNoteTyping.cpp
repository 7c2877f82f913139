// Installed with the application object: when QUILLBY_TEST_TYPE_IN_NOTE is
// set, the program is driven as a person would drive it, through its menus,
// mouse and keyboard: View > Notes, a click on the first note, then the text
// typed at the end of that note. "typed: <text>" on the standard error says
// the last key went in.

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "notes/QBNotesController.h"
#include "notes/QBNotesTextView.h"

namespace {

QBNotesController* notesPane()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* pane = qobject_cast<QBNotesController*>(widget); pane && pane->isVisible())
            return pane;
    }
    return nullptr;
}

QAction* notesMenuItem()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<QMainWindow*>(window);
        if (!main || !main->isVisible() || !main->menuBar())
            continue;
        for (QAction* action : main->menuBar()->findChildren<QAction*>()) {
            if (action->text() == QLatin1String("Notes"))
                return action;
        }
    }
    return nullptr;
}

void drive()
{
    const QString text = qEnvironmentVariable("QUILLBY_TEST_TYPE_IN_NOTE");
    if (text.isEmpty())
        return;
    auto* timer = new QTimer(qApp);
    // Ticks since Notes was last chosen: a choice made while the program is
    // still signing in can be undone by the window showing the timeline, so
    // it is made again, as a person would, when no pane has come a second on.
    auto sinceAsked = std::make_shared<int>(-1);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text, sinceAsked] {
        QBNotesController* pane = notesPane();
        if (!pane) {
            if (QAction* notes = notesMenuItem(); notes && (*sinceAsked < 0 || *sinceAsked >= 20)) {
                *sinceAsked = 0;
                notes->trigger();
            } else if (*sinceAsked >= 0) {
                ++*sinceAsked;
            }
            return;
        }
        QListView* list = pane->tableView();
        if (pane->isFetchingNotes() || !list->model() || list->model()->rowCount() == 0)
            return;
        QBNotesTextView* view = pane->detailTextView();
        if (view->isReadOnly()) {
            const QRect first = list->visualRect(list->model()->index(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
            return;
        }
        timer->stop();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(view, text);
        std::fprintf(stderr, "typed: %s\n", text.toUtf8().constData());
        std::fflush(stderr);
        timer->deleteLater();
    });
    timer->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)
