// The publishing-logs window against the local service: the refresh while the
// window is open, what a new or unchanged newest entry does to the table and its
// selection, the errors view, failures, and how a finished publish is drawn.

#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include "manage/QBLogCell.h"
#include "manage/QBLogsController.h"
#include "manage/QBLogsModel.h"
#include "platform/DateUtilities.h"
#include "shell/helpers/NamedColors.h"
#include "testing/routes/ServiceRoutes.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Runs the logs window on a clock that the tests advance by hand, so ticks can be placed to the
// millisecond and requests counted. A refresh is a chain: /users/logs is asked first, and
// /users/logs/errors only after a usable answer, so a higher errors count together with
// isRefreshing() being false means that a whole refresh is over. SetUp stores three entries a
// minute apart, and the expected rows build on them. Parsing, cell styling and date texts are
// checked without opening a window; ExposedCell makes the protected initStyleOption callable for
// that.
struct ExposedCell : QBLogCell
{
    using QBLogCell::initStyleOption;
};

// The minute must be 0 to 59, or QTime is invalid. at(2) is 09:02 UTC, the same moment as
// "2026-03-02T09:02:00+00:00" in the parsing test.
QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(9, minute), Qt::UTC);
}

} // namespace

class QBLogsControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        addLog(at(0), QStringLiteral("Publish: Started"));
        addLog(at(1), QStringLiteral("Cross-posting failed"), true);
        addLog(at(2), QStringLiteral("Publish: Done"));
    }
    void TearDown() override
    {
        // The window has to go before the base class tears down; left to the fixture's destructor,
        // it would outlive that step.
        m_logs.reset();
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    void addLog(const QDateTime& date, const QString& message, bool isError = false)
    {
        std::lock_guard guard(service().state().mutex);
        ServiceRoutes::addPublishingLog(service().state(), QStringLiteral("ann"), date, message, isError);
    }
    int logRequests() { return service().count(QStringLiteral("GET"), QStringLiteral("/users/logs")); }
    int errorRequests() { return service().count(QStringLiteral("GET"), QStringLiteral("/users/logs/errors")); }
    // Waits until every refresh sent so far has been answered and applied.
    bool settled() { return waitFor([&] { return !m_logs->isRefreshing(); }); }

    QBLogsController& openWindow()
    {
        m_logs = std::make_unique<QBLogsController>();
        m_logs->window()->resize(600, 300);
        m_logs->window()->show();
        // Expects the three entries from SetUp, so call this before adding or clearing any. It is
        // an EXPECT because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(waitFor([&] { return m_logs->model()->rowCount() == 3 && !m_logs->isRefreshing(); }));
        return *m_logs;
    }
    QStringList shownMessages()
    {
        QStringList messages;
        for (const QBLog& log : m_logs->model()->logs())
            messages << log.message;
        return messages;
    }
    QList<int> selectedRows()
    {
        QList<int> rows;
        for (const QModelIndex& index : m_logs->tableView()->selectionModel()->selectedRows())
            rows << index.row();
        // The selection model promises no row order, so the rows are sorted before they are
        // compared.
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::unique_ptr<QBLogsController> m_logs;
};

TEST(QBLogTest, ReadsTheServiceAnswer)
{
    const QVariantList answer{
        QVariantMap{{"date", "2026-03-02T09:02:00+00:00"}, {"message", "Publish: Done"}, {"is_error", false}},
        QStringLiteral("not an entry"),
        QVariantMap{{"date", "yesterday"}, {"message", "Cross-posting failed"}, {"is_error", true}},
        QVariantMap{{"message", 12}, {"is_error", "yes"}},
    };
    const auto logs = QBLog::logsFromJSON(answer);
    ASSERT_TRUE(logs);
    // Four elements give three logs: the bare string is dropped, while entries with bad fields are
    // kept.
    ASSERT_EQ(logs->size(), 3);
    EXPECT_EQ(logs->at(0).date, at(2));
    EXPECT_EQ(logs->at(0).message, "Publish: Done");
    EXPECT_FALSE(logs->at(0).isError);
    // "yesterday" can't be read as a date, which leaves the date invalid but keeps the message and
    // the error mark.
    EXPECT_FALSE(logs->at(1).date.isValid());
    EXPECT_TRUE(logs->at(1).isError);
    // Values of the wrong type fall back to defaults: the number 12 becomes an empty message and
    // the string "yes" does not count as true.
    EXPECT_EQ(logs->at(2).message, "");
    EXPECT_FALSE(logs->at(2).isError);

    // An answer that is not a list gives no result at all, whereas an empty list gives an empty
    // one. That lets a caller tell a bad answer from an empty log.
    EXPECT_FALSE(QBLog::logsFromJSON(QVariantMap{{"items", QVariantList{}}}));
    EXPECT_FALSE(QBLog::logsFromJSON(QVariant()));
    EXPECT_TRUE(QBLog::logsFromJSON(QVariantList{})->isEmpty());
}

TEST_F(QBLogsControllerTest, RefreshesEveryThreeSecondsOnlyWhileOpen)
{
    QBLogsController logs;
    env().clock().advance(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(logRequests(), 0) << "nothing is asked before the window opens";

    logs.window()->show();
    // The errors request is the second of the two, so its count is the one to wait for.
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 1 && !logs.isRefreshing(); }));
    EXPECT_EQ(logRequests(), 1);
    EXPECT_EQ(logs.model()->rowCount(), 3);
    EXPECT_EQ(logs.model()->logs().first().message, "Publish: Done") << "the newest entry first";

    // One millisecond short of the 3000 ms interval; the next advance completes it.
    env().clock().advance(2999);
    EXPECT_EQ(logRequests(), 1);
    env().clock().advance(1);
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 2 && !logs.isRefreshing(); }));
    EXPECT_EQ(logRequests(), 2);

    logs.window()->close();
    EXPECT_FALSE(logs.isTimerRunning());
    env().clock().advance(30000);
    QCoreApplication::processEvents();
    EXPECT_EQ(logRequests(), 2);

    // Reopened: the last entries at once, then one request now and one every 3 s.
    logs.window()->show();
    // Read before any event is processed, so these rows are the ones kept from before the window
    // closed.
    EXPECT_EQ(logs.model()->rowCount(), 3);
    // Showing the window and this call together must lead to one request, which the count of 3
    // below checks.
    logs.refresh();  // what the application does for a window it shows again
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 3 && !logs.isRefreshing(); }));
    EXPECT_EQ(logRequests(), 3);
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return logRequests() == 4; }));
}

TEST_F(QBLogsControllerTest, ReloadsOnlyForANewNewestEntryAndKeepsTheSelectedRows)
{
    openWindow();
    // Attached after the first load, so that load's reset is not counted.
    QSignalSpy resets(m_logs->model(), &QAbstractItemModel::modelReset);
    m_logs->tableView()->selectRow(1);

    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(resets.size(), 0) << "an unchanged newest date leaves the table alone";
    EXPECT_EQ(selectedRows(), QList<int>{1});

    addLog(at(3), QStringLiteral("Publish: Started"));
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return m_logs->model()->rowCount() == 4; }));
    ASSERT_TRUE(settled());
    // Only the log answer reloads the table here; the errors answer that follows must not add a
    // second reset.
    EXPECT_EQ(resets.size(), 1);
    // Selection goes by row number, not by entry. Row 1 was "Cross-posting failed"; the new entry
    // pushes everything down by one, so row 1 is now "Publish: Done".
    EXPECT_EQ(selectedRows(), QList<int>{1}) << "the same row numbers stay selected";
    EXPECT_EQ(m_logs->model()->logs().at(1).message, "Publish: Done");
}

TEST_F(QBLogsControllerTest, EmptyLogReloadsEveryTick)
{
    {
        std::lock_guard guard(service().state().mutex);
        service().state().publishingLogs.clear();
    }
    QBLogsController logs;
    logs.window()->show();
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 1 && !logs.isRefreshing(); }));
    // The spy starts after the opening refresh, so the two resets below both come from a single
    // tick.
    QSignalSpy modelResets(logs.model(), &QAbstractItemModel::modelReset);
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 2 && !logs.isRefreshing(); }));
    EXPECT_EQ(modelResets.size(), 2) << "the log answer and the errors answer each reload an empty list";
    EXPECT_EQ(logs.model()->rowCount(), 0);
}

TEST_F(QBLogsControllerTest, ErrorsViewFollowsTheErrorsAnswer)
{
    // Before the errors answer: the entries that the whole log marks.
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("GET"), QStringLiteral("/users/logs/errors"), ScriptedAnswer::held(gate));
    m_logs = std::make_unique<QBLogsController>();
    m_logs->window()->show();
    // Three entries in allLogs() mean that the log answer has been applied while the errors answer
    // is still held.
    ASSERT_TRUE(waitFor([&] { return errorRequests() == 1 && m_logs->allLogs().size() == 3; }));
    // Segment 1 is the errors view and segment 0 the whole log.
    m_logs->segmentButton(1)->click();
    EXPECT_TRUE(m_logs->isShowingErrors());
    EXPECT_EQ(shownMessages(), QStringList{"Cross-posting failed"});
    gate->open();
    ASSERT_TRUE(settled());

    // A changed errors list shows in the errors view although the newest entry is the same.
    const QVariantList errors{
        QVariantMap{{"date", "2026-03-02T09:01:30+00:00"}, {"message", "Photo upload failed"}, {"is_error", true}},
        QVariantMap{{"date", "2026-03-02T09:01:00+00:00"}, {"message", "Cross-posting failed"}, {"is_error", true}},
    };
    service().script(QStringLiteral("GET"), QStringLiteral("/users/logs/errors"), ScriptedAnswer::json(errors));
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return m_logs->model()->rowCount() == 2; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(shownMessages(), (QStringList{"Photo upload failed", "Cross-posting failed"}));

    // Back to every entry.
    m_logs->segmentButton(0)->click();
    // No wait is needed: switching views uses the entries already held.
    EXPECT_EQ(m_logs->model()->rowCount(), 3);
}

TEST_F(QBLogsControllerTest, ASlowServiceGetsOneRefreshAtATime)
{
    openWindow();
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("GET"), QStringLiteral("/users/logs"), ScriptedAnswer::held(gate));
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return logRequests() == 2; }));
    // Four more ticks, 12 seconds in all, pass while the answer is held. They are skipped, not
    // queued.
    for (int tick = 0; tick < 4; ++tick)
        env().clock().advance(3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(logRequests(), 2);
    EXPECT_TRUE(m_logs->isRefreshing());

    gate->open();
    ASSERT_TRUE(settled());
    // One for the opening refresh and one for the held refresh, which goes on to its errors
    // request once answered.
    EXPECT_EQ(errorRequests(), 2);
    env().clock().advance(3000);
    ASSERT_TRUE(waitFor([&] { return logRequests() == 3; }));
}

TEST_F(QBLogsControllerTest, FailuresKeepTheListsAndSkipTheErrorsRequest)
{
    openWindow();
    const struct
    {
        const char* what;
        ScriptedAnswer answer;
    } failures[] = {
        {"server error", ScriptedAnswer::json(QVariantList{}, 500)},
        {"an object", ScriptedAnswer::json(QVariantMap{{"error", "no"}})},
        {"not JSON", ScriptedAnswer::text("<html>busy</html>", "text/html")},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        const int errorsBefore = errorRequests();
        service().script(QStringLiteral("GET"), QStringLiteral("/users/logs"), failure.answer);
        env().clock().advance(3000);
        ASSERT_TRUE(waitFor([&] { return !m_logs->isRefreshing(); }));
        EXPECT_EQ(m_logs->model()->rowCount(), 3);
        EXPECT_EQ(m_logs->allLogs().size(), 3);
        EXPECT_EQ(errorRequests(), errorsBefore);
    }
    // The next tick tries again.
    const int before = errorRequests();
    env().clock().advance(3000);
    // A failed refresh must not stop the timer, and a good log answer brings the errors request
    // back.
    ASSERT_TRUE(waitFor([&] { return errorRequests() == before + 1; }));
}

TEST_F(QBLogsControllerTest, FinishedPublishIsBoldInItsOwnColour)
{
    QBLogsModel model;
    model.setLogs({{at(2), QStringLiteral("Publish: Done"), false},
                   {at(1), QStringLiteral("Publish: Done (2 photos)"), false},
                   {at(0), QStringLiteral("Publish: Started"), false}});
    ExposedCell cell;
    QPalette palette;
    const struct
    {
        int row;
        bool selected;
        bool bold;
        // Null means that the colour is not checked for this row, only that it isn't bold.
        const char* colour;
    } cases[] = {
        {0, false, true, "color_logs_publish"},
        {0, true, true, "color_logs_publish_selected"},
        {1, false, true, "color_logs_publish"},
        {2, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        for (int column : {0, 1}) {
            // A fresh option for each cell, so bold or colours set for an earlier one can't carry
            // over.
            QStyleOptionViewItem option;
            option.palette = palette;
            if (c.selected)
                option.state |= QStyle::State_Selected;
            cell.initStyleOption(&option, model.index(c.row, column));
            EXPECT_EQ(option.font.bold(), c.bold);
            if (c.colour) {
                const QColor expected = qb_namedColor(QString::fromLatin1(c.colour), palette);
                ASSERT_TRUE(expected.isValid());
                EXPECT_EQ(option.palette.color(QPalette::Text), expected);
                // Styles paint selected text with the HighlightedText role, so setting Text alone
                // would lose the colour on a selected row.
                EXPECT_EQ(option.palette.color(QPalette::HighlightedText), expected);
            }
        }
    }
    // If both names gave the same colour, the selected case above would prove nothing.
    EXPECT_NE(qb_namedColor("color_logs_publish", palette), qb_namedColor("color_logs_publish_selected", palette));
}

TEST(QBLogCellTest, DatesInTheLocalesShortForms)
{
    const QDateTime date = QDateTime(QDate(2026, 3, 2), QTime(21, 5), Qt::UTC);
    const QString american = QBLogCell::dateText(date, QLocale(QLocale::English, QLocale::UnitedStates));
    const QString german = QBLogCell::dateText(date, QLocale(QLocale::German, QLocale::Germany));
    // The entry's time is shown in local time, so the expected time is converted from 21:05 UTC in
    // the same way.
    const QTime local = date.toLocalTime().time();
    EXPECT_TRUE(american.startsWith(QStringLiteral("3/2/26"))) << american.toStdString();
    EXPECT_TRUE(american.contains(QLocale(QLocale::English, QLocale::UnitedStates).toString(local, QLocale::ShortFormat)));
    EXPECT_TRUE(german.startsWith(QStringLiteral("02.03.26"))) << german.toStdString();
    EXPECT_TRUE(german.contains(local.toString(QStringLiteral("HH:mm"))));
    // An invalid date, such as the one parsed from "yesterday", gives an empty text.
    EXPECT_EQ(QBLogCell::dateText(QDateTime(), QLocale()), "");
}
