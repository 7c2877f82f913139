#pragma once

#include <memory>

#include <QDateTime>
#include <QDialog>
#include <QTimeZone>

class QCalendarWidget;
class QLabel;
class QTimeEdit;

namespace Ui {
class Date;
}

// The sheet that asks when a scheduled post goes out: a day and a time of day,
// both starting at the current moment. Ends with 1 when confirmed, 0 when cancelled.
// A time that the day does not have (the hour skipped when the clocks go forward)
// is not confirmed: the sheet moves to the first time after it and says so.
class QBDateController : public QDialog
{
    Q_OBJECT

public:
    explicit QBDateController(QWidget* parent = nullptr);
    ~QBDateController() override;

    QCalendarWidget* datePicker() const;
    QTimeEdit* timePicker() const;
    // Why the time shown is not the one chosen; hidden otherwise.
    QLabel* noteField() const;
    // The chosen moment, set when the sheet is confirmed; to the minute.
    QDateTime date() const { return m_date; }
    // The zone of the day and time shown (the desktop's); the pickers show now in it.
    void setTimeZone(const QTimeZone& zone);

    // The moment that a day and a time of day (to the minute) name in `zone`;
    // for a time the clocks skip, the first minute after the skip, with
    // `skipped` set.
    struct Moment
    {
        QDateTime moment;
        bool skipped = false;
    };
    static Moment momentFor(QDate date, QTime time, const QTimeZone& zone);

    void okPressed();
    void cancelPressed();

private:
    void setupDefault();

    std::unique_ptr<Ui::Date> m_ui;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QDateTime m_date;
};
