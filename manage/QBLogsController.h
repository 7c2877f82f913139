#pragma once

#include <memory>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "manage/QBLog.h"
#include "platform/Clock.h"
#include "shell/seams/KRToolWindow.h"

class QBLogsModel;
class QBProgressSpinner;
class QTableView;
class QToolButton;
namespace Ui {
class Logs;
}

// The blog's publishing log: every entry, or the errors only, refreshed every
// three seconds while the window is open. The lists survive a closing, so the
// window shows the last entries again at once when it reopens.
class QBLogsController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    static constexpr qint64 kRefreshIntervalMs = 3000;

    QBLogsController();
    ~QBLogsController() override;

    static Factory toolWindowFactory(Factory next);

    QWidget* window() override;
    // The timer again from now, and a refresh at once.
    void refresh() override;

    // One refresh: the whole log, then its errors. None starts while one is out.
    void fetchLogs();
    void fetchErrors();
    // The answers of a refresh, on the main thread.
    void applyLogs(const QList<QBLog>& allLogs, const QList<QBLog>& errorLogs);
    void applyErrors(const QList<QBLog>& errorLogs);
    // Whether the newest entry differs from the one last seen (remembering it).
    bool checkNeedingReload();
    void reloadRestoringSelection();
    // 0 shows every entry, 1 the errors only.
    void segmentChanged(int segment);

    // MARK: State, for the window and its tests

    const QList<QBLog>& allLogs() const { return m_allLogs; }
    const QList<QBLog>& errorLogs() const { return m_errorLogs; }
    bool isShowingErrors() const { return m_isShowingErrors; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isTimerRunning() const { return m_refreshTimer != 0; }
    QTableView* tableView() const;
    QBLogsModel* model() const { return m_model; }
    QBProgressSpinner* progressSpinner() const;
    QToolButton* segmentButton(int segment) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void setupTimer();
    void stopTimer();
    void showCurrentList();

    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::Logs> m_ui;
    QBLogsModel* m_model = nullptr;
    QList<QBLog> m_allLogs;
    QList<QBLog> m_errorLogs;
    std::optional<QDateTime> m_latestDate;
    bool m_isShowingErrors = false;
    // A refresh is out: its logs or errors answer has not been applied yet.
    bool m_isRefreshing = false;
    // Whether "/users/logs/errors" has answered once: until then the errors are
    // the entries the whole log marks.
    bool m_hasErrorsAnswer = false;
    Clock::TimerId m_refreshTimer = 0;
};
