#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "library/KRBookshelf.h"
#include "library/QBCalendarController.h"
#include "library/QBGoal.h"

class KRBookshelfCell;
class QBBookshelvesTableView;
class QBGoalPopUpButton;
class QTabBar;

namespace Ui {
class Bookshelves;
class EditGoal;
}

// The Bookshelves section: the user's shelves, each a row with its covers, and
// above them the reading goals with their progress. A double click or Return on
// a shelf opens its books window; a second tab holds the reading calendar. The
// main window makes a new pane on each visit.
class KRBookshelvesController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeightWithBooks = 148;
    static constexpr int kRowHeight = 44;

    explicit KRBookshelvesController(QWidget* parent = nullptr);
    ~KRBookshelvesController() override;

    // Refresh: the shown tab's content, and the goals.
    Q_INVOKABLE void refresh();

    void fetchBookshelves();
    void fetchGoals();
    const QList<KRBookshelf>& bookshelves() const { return m_bookshelves; }
    const QList<QBGoal>& goals() const { return m_goals; }
    std::optional<QBGoal> selectedGoal() const { return m_selectedGoal; }
    // The shelves as the list shows them (the answer of "/books/bookshelves").
    void setBookshelves(const QList<KRBookshelf>& bookshelves);
    void setGoals(const QList<QBGoal>& goals);

    // 148 for a shelf with books, 44 for one without and for a row outside the list.
    int heightOfRow(int row) const;
    KRBookshelfCell* cellForRow(int row) const;

    // Chooses the goal at `index` of the pop-up's goals.
    void chooseGoal(int index);
    // The sheet editing the latest year's goal; null when it is not open.
    QDialog* editGoal();
    QDialog* editSheet() const { return m_editSheet; }
    // Sends the goal field's number as the goal's "value", then loads the goals again.
    void sendGoal(const QBGoal& goal, const QString& valueText);

    // The clicked row, else the selected one: posts the request that opens its books window.
    void openRow(int clickedRow = -1);
    void openBookshelf(const KRBookshelf& bookshelf);

    // 0: the shelves, 1: the calendar.
    void selectTab(int index);
    bool showingCalendar() const { return m_showingCalendar; }
    QBCalendarController* calendarController() const { return m_calendarController; }

    QTabBar* tabsControl() const { return m_tabsControl; }
    QBGoalPopUpButton* goalsPopup() const;
    QBBookshelvesTableView* tableView() const;

private:
    void setupNotifications();
    void populatePopup();
    void selectCurrentGoalInPopup();
    void stopLoadingSidebarRow();
    void postLoading(bool loading);
    void refreshBookshelf(const KRBookshelf& bookshelf);
    void updateSelection();

    std::unique_ptr<Ui::Bookshelves> m_ui;
    std::unique_ptr<Ui::EditGoal> m_editUi;
    QPointer<QDialog> m_editSheet;
    QTabBar* m_tabsControl = nullptr;
    QList<KRBookshelf> m_bookshelves;
    QList<QBGoal> m_goals;
    std::optional<QBGoal> m_selectedGoal;
    bool m_showingCalendar = false;
    QPointer<QBCalendarController> m_calendarController;
};
