/*
 * Runs the bookshelves pane: a list of shelves, a calendar on a second tab and a pop-up of reading
 * goals. Shelves and goals are requested separately, and each answer replaces its whole list and
 * rebuilds the widgets from it. Rows and menu items refer to m_bookshelves and m_goals by index,
 * so lists and widgets have to be refilled together. Notifications about added, removed or
 * assigned books reload one row or the whole list, and opening a shelf or a change in loading is
 * itself announced by a notification.
 */
#include "library/KRBookshelvesController.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "library/KRBookshelfCell.h"
#include "library/QBCalendarController.h"
#include "library/QBBookshelvesNotifications.h"
#include "library/QBFeedItems.h"
#include "library/QBBookshelvesTableView.h"
#include "library/QBGoalMenuItem.h"
#include "library/QBGoalPopUpButton.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/KRSections.h"
#include "timeline/TimelineNotifications.h"
#include "ui_Bookshelves.h"
#include "ui_EditGoal.h"

using namespace QBBookshelvesNotifications;

namespace {

constexpr int kNarrowestPopup = 170;


} // namespace

KRBookshelvesController::KRBookshelvesController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Bookshelves>())
{
    setObjectName(QStringLiteral("Bookshelves"));
    m_ui->setupUi(this);

    auto* table = m_ui->tableView;
    connect(table, &QListWidget::itemDoubleClicked, this,
            [this, table](QListWidgetItem* item) { openRow(table->row(item)); });
    connect(table, &QBBookshelvesTableView::returnPressed, this, [this] { openRow(); });
    connect(table, &QListWidget::itemSelectionChanged, this, [this] { updateSelection(); });
    // The first list fades in when it arrives.
    auto* fade = new QGraphicsOpacityEffect(table);
    // fetchBookshelves() and setBookshelves() get this effect back from the table with an
    // unchecked cast, so the table must keep an opacity effect for as long as it lives.
    fade->setOpacity(0);
    table->setGraphicsEffect(fade);

    m_tabsControl = new QTabBar(m_ui->goalsBar);
    m_tabsControl->setObjectName(QStringLiteral("tabsControl"));
    m_tabsControl->setDrawBase(false);
    m_tabsControl->setExpanding(false);
    m_tabsControl->addTab(QStringLiteral("Bookshelves"));
    m_tabsControl->addTab(QStringLiteral("Calendar"));
    m_ui->goalsLayout->insertWidget(0, m_tabsControl);
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(m_tabsControl, &QTabBar::currentChanged, this, [this](int index) { selectTab(index); });

    // Until the goals arrive.
    QBGoalPopUpButton* popup = m_ui->goalsPopup;
    popup->setText(QStringLiteral("Loading Goals…"));
    popup->setEnabled(false);
    popup->setFixedWidth(180);
    connect(popup->popupMenu(), &QMenu::triggered, this, [this](QAction* item) {
        // Only the goal items carry an int, their index. "No Goals" and "Edit Goal…" have no data
        // and pass by here; the latter has its own connection.
        if (item->data().typeId() == QMetaType::Int)
            chooseGoal(item->data().toInt());
    });

    setupNotifications();
    // Has to follow the setup above: it changes the opacity effect installed on the table.
    fetchBookshelves();
    fetchGoals();
}

KRBookshelvesController::~KRBookshelvesController()
{
    // The sheet's parent is the enclosing window, which can outlive this widget, so the sheet is
    // deleted here along with its handlers that use m_editUi.
    delete m_editSheet;
}

QBGoalPopUpButton* KRBookshelvesController::goalsPopup() const
{
    return m_ui->goalsPopup;
}

QBBookshelvesTableView* KRBookshelvesController::tableView() const
{
    return m_ui->tableView;
}

void KRBookshelvesController::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    // Rebuilds the shelf from the map that toItem() made. A notification without one gives a shelf
    // with no id, which matches no row in refreshBookshelf().
    const auto shelfOf = [](const Notification& n) {
        return KRBookshelf::fromItem(n.userInfo.value(KeyBookshelf).toMap());
    };
    center.addObserver(this, BookWasAdded, [this, shelfOf](const Notification& n) {
        const KRBookshelf shelf = shelfOf(n);
        // A shelf that was empty has no strip yet: its row grows.
        if (shelf.booksCount.value_or(0) <= 0)
            fetchBookshelves();
        else
            refreshBookshelf(shelf);
    });
    center.addObserver(this, BookWasRemoved, [this, shelfOf](const Notification& n) { refreshBookshelf(shelfOf(n)); });
    center.addObserver(this, BookWasAssigned, [this](const Notification&) { fetchBookshelves(); });
}

void KRBookshelvesController::refresh()
{
    // Reloads only the tab in view; the goals stand above both tabs and are fetched either way.
    if (m_showingCalendar && m_calendarController)
        m_calendarController->reloadCalendar();
    else
        fetchBookshelves();
    fetchGoals();
}

// MARK: - Shelves

void KRBookshelvesController::fetchBookshelves()
{
    // Has to be read before the list is cleared. A first load hides the table until its rows
    // arrive, whereas a reload leaves the old rows in view; meanwhile m_bookshelves is empty, so
    // openRow() ignores them.
    const bool hadShelves = !m_bookshelves.isEmpty();
    m_bookshelves.clear();
    if (!hadShelves)
        static_cast<QGraphicsOpacityEffect*>(m_ui->tableView->graphicsEffect())->setOpacity(0);
    QPointer<KRBookshelvesController> self(this);
    KRClient::withPath(QStringLiteral("/books/bookshelves")).getWithCompletion([self](const HttpResponse& response) {
        if (const std::optional<QList<KRBookshelf>> shelves = KRBookshelf::bookshelvesFromAnswer(response)) {
            Dispatch::main(self, [self, shelves = *shelves] {
                self->setBookshelves(shelves);
                self->stopLoadingSidebarRow();
            });
        }
    });
}

void KRBookshelvesController::setBookshelves(const QList<KRBookshelf>& bookshelves)
{
    // Set before the rows are made because heightOfRow() looks the shelf up in it.
    m_bookshelves = bookshelves;
    QBBookshelvesTableView* table = m_ui->tableView;
    table->clear();
    for (int row = 0; row < m_bookshelves.size(); ++row) {
        auto* item = new QListWidgetItem(table);
        item->setSizeHint(QSize(0, heightOfRow(row)));
        auto* cell = new KRBookshelfCell;
        table->setItemWidget(item, cell);
        // Starts a request of its own for the shelf's books, so a list of 10 shelves leads to up
        // to 10 more requests.
        cell->setupWithBookshelf(m_bookshelves.at(row));
    }
    static_cast<QGraphicsOpacityEffect*>(table->graphicsEffect())->setOpacity(1);
}

int KRBookshelvesController::heightOfRow(int row) const
{
    if (row < 0 || row >= m_bookshelves.size())
        return kRowHeight;
    // An unknown count is treated as 0 and gets the low row.
    return m_bookshelves.at(row).booksCount.value_or(0) > 0 ? kRowHeightWithBooks : kRowHeight;
}

KRBookshelfCell* KRBookshelvesController::cellForRow(int row) const
{
    QListWidgetItem* item = m_ui->tableView->item(row);
    // Null for a row outside the table, which the callers check.
    return item ? qobject_cast<KRBookshelfCell*>(m_ui->tableView->itemWidget(item)) : nullptr;
}

void KRBookshelvesController::refreshBookshelf(const KRBookshelf& bookshelf)
{
    for (int row = 0; row < m_bookshelves.size(); ++row) {
        if (m_bookshelves.at(row).isEqualToBookshelf(bookshelf)) {
            // Only the covers are fetched again; the title, the count and the row's height stay as
            // the last list gave them.
            if (KRBookshelfCell* cell = cellForRow(row))
                cell->fetchBooks();
            return;
        }
    }
}

void KRBookshelvesController::updateSelection()
{
    QBBookshelvesTableView* table = m_ui->tableView;
    const int selected = table->selectedRow();
    // The cells paint their own selection, so each has to be told, including the one that has just
    // lost it.
    for (int row = 0; row < table->count(); ++row) {
        if (KRBookshelfCell* cell = cellForRow(row))
            cell->setSelected(row == selected, table->hasFocus());
    }
}

void KRBookshelvesController::openRow(int clickedRow)
{
    // A negative row means "the selected one", as for the Return key; a double click passes its
    // own row.
    const int row = clickedRow >= 0 ? clickedRow : m_ui->tableView->selectedRow();
    // Nothing while a reload has emptied the list.
    if (row < 0 || row >= m_bookshelves.size())
        return;
    openBookshelf(m_bookshelves.at(row));
}

void KRBookshelvesController::openBookshelf(const KRBookshelf& bookshelf)
{
    // The shelf travels as a plain map, which receivers can turn back with fromItem().
    NotificationCenter::defaultCenter().post(OpenBookshelf, this, {{KeyBookshelf, bookshelf.toItem()}});
}

void KRBookshelvesController::stopLoadingSidebarRow()
{
    // The calendar's own loading keeps the row turning.
    if (m_showingCalendar && m_calendarController && m_calendarController->loading())
        return;
    postLoading(false);
}

void KRBookshelvesController::postLoading(bool loading)
{
    NotificationCenter::defaultCenter().post(loading ? TimelineDidStartLoading : TimelineDidStopLoading, this,
                                             {{KeyRow, int(KRSectionKind::Bookshelves)}});
}

// MARK: - Goals

void KRBookshelvesController::fetchGoals()
{
    QPointer<KRBookshelvesController> self(this);
    KRClient::withPath(QStringLiteral("/books/goals")).getWithCompletion([self](const HttpResponse& response) {
        // An unusable answer leaves the present goals and the pop-up as they are.
        const std::optional<QVariantList> items = qb_objectItems(response);
        if (!items)
            return;
        const QList<QBGoal> goals = QBGoal::goalsFromItems(*items);
        Dispatch::main(self, [self, goals] { self->setGoals(goals); });
    });
}

void KRBookshelvesController::setGoals(const QList<QBGoal>& goals)
{
    // Remembers the chosen goal by id, since its position may change with the new list. With 5
    // chosen and the goals 7, 5 arriving, 5 stays chosen; if only 7 arrives, the choice falls back
    // to 7, the first.
    const std::optional<qint64> previous = m_selectedGoal ? m_selectedGoal->goalID : std::nullopt;
    m_goals = goals;
    m_selectedGoal = goals.isEmpty() ? std::nullopt : std::optional<QBGoal>(goals.first());
    if (previous) {
        for (const QBGoal& goal : goals) {
            if (goal.goalID == previous)
                m_selectedGoal = goal;
        }
    }
    // Comes after the choice is settled, because filling the menu ends by showing m_selectedGoal
    // on the button.
    populatePopup();
    m_ui->goalsPopup->setEnabled(!goals.isEmpty());
}

void KRBookshelvesController::populatePopup()
{
    QBGoalPopUpButton* popup = m_ui->goalsPopup;
    QMenu* menu = popup->popupMenu();
    // Also deletes the actions the menu owns, among them the goal items and the edit item of the
    // last filling.
    menu->clear();
    for (int index = 0; index < m_goals.size(); ++index) {
        const QBGoal& goal = m_goals.at(index);
        // Drawn by an item of its own: a menu here shows no icons, so a bar
        // given as the item's icon would not show.
        auto* item = new QWidgetAction(menu);
        item->setText(qb_menuItemTitle(goal.title));
        // An index into m_goals, valid only until that list changes; so each new list needs the
        // menu filled again.
        item->setData(index);
        item->setToolTip(qb_plainToolTip(goal.text));
        item->setStatusTip(goal.text);
        item->setDefaultWidget(new QBGoalMenuItem(goal, item, menu));
        menu->addAction(item);
    }
    if (m_goals.isEmpty()) {
        menu->addAction(QStringLiteral("No Goals"));
        popup->setDisplayedGoal(std::nullopt);
        popup->setText(QStringLiteral("No Goals"));
        popup->setFixedWidth(kNarrowestPopup);
        return;
    }
    menu->addSeparator();
    QAction* edit = menu->addAction(QStringLiteral("Edit Goal…"));
    edit->setObjectName(QStringLiteral("editGoalItem"));
    edit->setToolTip(qb_plainToolTip(QStringLiteral("Edit %1").arg(m_goals.first().title)));
    connect(edit, &QAction::triggered, this, [this] { editGoal(); });
    selectCurrentGoalInPopup();
}

void KRBookshelvesController::selectCurrentGoalInPopup()
{
    if (!m_selectedGoal)
        return;
    QBGoalPopUpButton* popup = m_ui->goalsPopup;
    popup->setDisplayedGoal(m_selectedGoal);
    // The width follows the goal shown, so it is set anew with each choice.
    popup->setFixedWidth(popup->widthForGoal(*m_selectedGoal));
}

void KRBookshelvesController::chooseGoal(int index)
{
    // Keeps an index that no longer fits the list from reaching m_goals.
    if (index < 0 || index >= m_goals.size())
        return;
    m_selectedGoal = m_goals.at(index);
    selectCurrentGoalInPopup();
}

// Returns the opened sheet, or null when there is no goal or the sheet is already showing.
QDialog* KRBookshelvesController::editGoal()
{
    selectCurrentGoalInPopup();
    // Always the latest year's goal, whichever is shown.
    if (m_goals.isEmpty() || (m_editSheet && m_editSheet->isVisible()))
        return nullptr;
    // A copy, also captured by the handler below: if the goals are reloaded while the sheet is
    // open, the value still goes to the goal the sheet was opened for.
    const QBGoal goal = m_goals.first();
    if (!m_editSheet) {
        m_editSheet = new QDialog(window());
        m_editUi = std::make_unique<Ui::EditGoal>();
        m_editUi->setupUi(m_editSheet);
        m_editSheet->setWindowModality(Qt::WindowModal);
        connect(m_editUi->buttons, &QDialogButtonBox::accepted, m_editSheet, &QDialog::accept);
        connect(m_editUi->buttons, &QDialogButtonBox::rejected, m_editSheet, &QDialog::reject);
    }
    m_editUi->editTitleField->setText(goal.title);
    // A goal without a value shows an empty field, not 0.
    m_editUi->editGoalField->setText(goal.goalValue ? QString::number(*goal.goalValue) : QString());
    // The sheet is reused, so the handler of the last opening must go first. Without this,
    // accepting the third opening would run three handlers and send three values. The sheet's own
    // button connections are untouched, as their receiver is the sheet.
    disconnect(m_editSheet, &QDialog::finished, this, nullptr);
    connect(m_editSheet, &QDialog::finished, this, [this, goal](int code) {
        if (code == QDialog::Accepted)
            sendGoal(goal, m_editUi->editGoalField->text());
    });
    // Returns at once; the result comes later through finished.
    m_editSheet->open();
    m_editUi->editGoalField->setFocus();
    m_editUi->editGoalField->selectAll();
    return m_editSheet;
}

void KRBookshelvesController::sendGoal(const QBGoal& goal, const QString& valueText)
{
    // The id is part of the address posted to, so a goal without one cannot be sent.
    if (!goal.goalID)
        return;
    const qint64 value = QBGoal::valueFromText(valueText);
    QPointer<KRBookshelvesController> self(this);
    KRClient::withFormat(QStringLiteral("/books/goals/%1"), kr_urlEncoded(QString::number(*goal.goalID)))
        .postWithParams({{QStringLiteral("value"), QString::number(value)}}, [self](const HttpResponse&) {
            // Whatever the answer, the goals come again from the service.
            Dispatch::main(self, [self] { self->fetchGoals(); });
        });
}

// MARK: - Tabs

void KRBookshelvesController::selectTab(int index)
{
    const bool calendar = index == 1;
    {
        // The tab bar calls this method, but so may code that wants to switch tabs. Blocking its
        // signals lets the bar follow without calling back in here.
        const QSignalBlocker blocker(m_tabsControl);
        m_tabsControl->setCurrentIndex(calendar ? 1 : 0);
    }
    if (calendar == m_showingCalendar)
        return;
    // Set before anything below runs, because the calendar's loading callback and
    // stopLoadingSidebarRow() both read it.
    m_showingCalendar = calendar;
    // The calendar is made on the first visit only and then just hidden and shown, so it keeps its
    // contents between visits.
    const bool firstVisit = calendar && !m_calendarController;
    if (firstVisit) {
        m_calendarController = new QBCalendarController(this);
        m_ui->layout->addWidget(m_calendarController, 1);
        QPointer<KRBookshelvesController> self(this);
        m_calendarController->setLoadingDidChange([self] {
            // Only the shown tab drives the sidebar row.
            if (self && self->m_showingCalendar && self->window() != self)
                self->postLoading(self->m_calendarController->loading());
        });
    }
    m_ui->tableView->setVisible(!calendar);
    if (m_calendarController)
        m_calendarController->setVisible(calendar);
    if (calendar) {
        // A first visit loads the calendar. Later ones only announce its present loading state, so
        // that the sidebar row matches the tab in view; a pane that is its own window announces
        // nothing.
        if (firstVisit)
            m_calendarController->reloadCalendar();
        else if (window() != this)
            postLoading(m_calendarController->loading());
        m_calendarController->focusContent();
    } else {
        // m_showingCalendar is already false, so a calendar still loading out of view does not
        // hold the row back.
        stopLoadingSidebarRow();
    }
}
