#pragma once

#include <memory>

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QTimeEdit;

namespace Ui {
class Date;
}

// The sheet that asks when a scheduled post goes out: a day and a time of day,
// both starting at the current moment. Ends with 1 when confirmed, 0 when cancelled.
class QBDateController : public QDialog
{
    Q_OBJECT

public:
    explicit QBDateController(QWidget* parent = nullptr);
    ~QBDateController() override;

    QCalendarWidget* datePicker() const;
    QTimeEdit* timePicker() const;
    // The chosen moment, set when the sheet is confirmed; local time, to the minute.
    QDateTime date() const { return m_date; }

    void okPressed();
    void cancelPressed();

private:
    void setupDefault();

    std::unique_ptr<Ui::Date> m_ui;
    QDateTime m_date;
};
