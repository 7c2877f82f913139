/*
 * Fills the log window and keeps it current: showing the window starts a timer and a fetch, each
 * tick arms the next one and fetches again, and hiding the window stops the timer. A refresh is
 * two requests in a row, the whole log and then the errors, and m_isRefreshing spans both. The
 * answers are parsed in their callbacks and handed to the main thread, which stores the lists and
 * reloads the table when the newest date moved or the shown errors changed. The lists live in the
 * controller, apart from the table's model, so they can be filled before the window exists.
 */
#include "manage/QBLogsController.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include "manage/QBLogCell.h"
#include "manage/QBLogsModel.h"
#include "platform/Dispatch.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"

#include "ui_Logs.h"

namespace {

bool wasSuccessful(const HttpResponse& response)
{
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

} // namespace

QBLogsController::QBLogsController() = default;

QBLogsController::~QBLogsController()
{
    stopTimer();
    // The window is created without a parent, so its deletion falls to the controller.
    delete m_window;
}

KRToolWindow::Factory QBLogsController::toolWindowFactory(Factory next)
{
    return [next](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::Logs)
            return std::make_unique<QBLogsController>();
        // Another kind goes on to the next factory of the chain; without one the answer is null.
        return next ? next(kind, arguments) : nullptr;
    };
}

QWidget* QBLogsController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::Logs>();
        m_ui->setupUi(m_window);
        // An open log window must not keep the application running once its other windows are
        // closed.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

QTableView* QBLogsController::tableView() const
{
    return m_ui ? m_ui->tableView : nullptr;
}

QBProgressSpinner* QBLogsController::progressSpinner() const
{
    return m_ui ? m_ui->progressSpinner : nullptr;
}

QToolButton* QBLogsController::segmentButton(int segment) const
{
    if (!m_ui)
        return nullptr;
    return segment == 1 ? m_ui->errorsButton : m_ui->allButton;
}

void QBLogsController::windowDidLoad()
{
    m_model = new QBLogsModel(m_window);
    // Entries fetched before the window existed go into the model here.
    showCurrentList();
    QTableView* table = m_ui->tableView;
    table->setModel(m_model);
    table->setItemDelegate(new QBLogCell(table));
    table->verticalHeader()->hide();
    // Fixed row heights and column widths: a long log lays out without measuring every row.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A font 16 pixels high gives rows of 24.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->horizontalHeader()->setSectionResizeMode(QBLogsModel::DateColumn, QHeaderView::Interactive);
    table->horizontalHeader()->resizeSection(QBLogsModel::DateColumn, 160);
    table->horizontalHeader()->setStretchLastSection(true);

    auto* segments = new QButtonGroup(m_window);
    segments->setExclusive(true);
    segments->addButton(m_ui->allButton, 0);
    segments->addButton(m_ui->errorsButton, 1);
    connect(segments, &QButtonGroup::idClicked, this, [this](int id) { segmentChanged(id); });

    // Showing the window starts the refreshes, hiding (closing) it ends them.
    m_window->installEventFilter(this);
}

bool QBLogsController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Show)
            refresh();
        else if (event->type() == QEvent::Hide)
            stopTimer();
    }
    return QObject::eventFilter(watched, event);
}

void QBLogsController::refresh()
{
    // The old timer is stopped first, so showing the window again does not leave two of them
    // running.
    setupTimer();
    fetchLogs();
}

void QBLogsController::setupTimer()
{
    stopTimer();
    m_refreshTimer = Clock::current().schedule(kRefreshIntervalMs, this, [this] {
        // The timer that just fired is forgotten first, so that setupTimer does not cancel an id
        // that is already spent.
        m_refreshTimer = 0;
        setupTimer();
        fetchLogs();
    });
}

void QBLogsController::stopTimer()
{
    if (m_refreshTimer != 0)
        Clock::current().cancel(m_refreshTimer);
    m_refreshTimer = 0;
}

void QBLogsController::fetchLogs()
{
    // A slow service gets one refresh at a time rather than a queue of them.
    if (m_isRefreshing)
        return;
    m_isRefreshing = true;
    if (m_ui)
        m_ui->progressSpinner->startAnimation();
    // The answer can arrive after the controller is gone, so the callbacks hold a QPointer instead
    // of this.
    QPointer<QBLogsController> self(this);
    KRClient::withPath(QStringLiteral("/users/logs")).getWithQueryArguments({}, [self](const HttpResponse& response) {
        const std::optional<QList<QBLog>> logs =
            wasSuccessful(response) ? QBLog::logsFromJSON(response.parsed) : std::nullopt;
        // A failed or unreadable answer ends the refresh: the stored lists stay, the errors are
        // not asked for, and a later tick may start again.
        if (!logs) {
            Dispatch::main(self, [self] { self->m_isRefreshing = false; });
            return;
        }
        QList<QBLog> errors;
        for (const QBLog& log : *logs)
            if (log.isError)
                errors << log;
        Dispatch::main(self, [self, all = *logs, errors] {
            self->applyLogs(all, errors);
            // m_isRefreshing stays set across this second request, so ticks that fall in between
            // return early from fetchLogs.
            self->fetchErrors();
        });
    });
}

void QBLogsController::fetchErrors()
{
    QPointer<QBLogsController> self(this);
    KRClient::withPath(QStringLiteral("/users/logs/errors"))
        .getWithQueryArguments({}, [self](const HttpResponse& response) {
            const std::optional<QList<QBLog>> errors =
                wasSuccessful(response) ? QBLog::logsFromJSON(response.parsed) : std::nullopt;
            Dispatch::main(self, [self, errors] {
                // Cleared on failure as well, or no further refresh could start. A failed answer
                // leaves the errors as they were.
                self->m_isRefreshing = false;
                if (errors)
                    self->applyErrors(*errors);
            });
        });
}

void QBLogsController::applyLogs(const QList<QBLog>& allLogs, const QList<QBLog>& errorLogs)
{
    m_allLogs = allLogs;
    // Once the errors request has answered, its list wins and the entries marked in the whole log
    // no longer replace it.
    const bool errorsChanged = !m_hasErrorsAnswer && m_errorLogs != errorLogs;
    if (errorsChanged)
        m_errorLogs = errorLogs;
    // The check stands first because it also remembers the newest date; behind the other condition
    // it could be skipped.
    if (checkNeedingReload() || (m_isShowingErrors && errorsChanged))
        reloadRestoringSelection();
}

void QBLogsController::applyErrors(const QList<QBLog>& errorLogs)
{
    m_hasErrorsAnswer = true;
    const bool errorsChanged = m_errorLogs != errorLogs;
    m_errorLogs = errorLogs;
    // The errors shown follow their own list too, not only a new newest entry.
    if (checkNeedingReload() || (m_isShowingErrors && errorsChanged))
        reloadRestoringSelection();
    if (m_ui)
        m_ui->progressSpinner->stopAnimation();
}

bool QBLogsController::checkNeedingReload()
{
    // Only the newest date is compared. With 10:00 remembered, a log that starts at 10:00 needs no
    // reload, while one that starts at 10:05 is remembered and does. An empty log asks for a
    // reload and leaves the remembered date alone.
    if (m_latestDate && !m_allLogs.isEmpty() && m_allLogs.first().date == *m_latestDate)
        return false;
    if (!m_allLogs.isEmpty())
        m_latestDate = m_allLogs.first().date;
    return true;
}

void QBLogsController::reloadRestoringSelection()
{
    if (!m_ui) {
        // Not shown yet: the lists are taken when the window loads.
        return;
    }
    // The model reset clears the selection, so the row numbers are noted beforehand. Numbers past
    // the new end are dropped: of rows 2 and 7, a new list of five keeps row 2.
    QList<int> rows;
    for (const QModelIndex& index : m_ui->tableView->selectionModel()->selectedRows())
        rows << index.row();
    showCurrentList();
    QItemSelection selection;
    for (int row : std::as_const(rows)) {
        if (row < m_model->rowCount())
            selection.select(m_model->index(row, 0), m_model->index(row, QBLogsModel::ColumnCount - 1));
    }
    m_ui->tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void QBLogsController::showCurrentList()
{
    m_model->setLogs(m_isShowingErrors ? m_errorLogs : m_allLogs);
}

void QBLogsController::segmentChanged(int segment)
{
    // Kept without a window too: windowDidLoad then picks the list by it.
    m_isShowingErrors = segment == 1;
    if (m_ui) {
        // setChecked emits no click, so this does not lead back here through the button group.
        segmentButton(segment)->setChecked(true);
        showCurrentList();
    }
}
