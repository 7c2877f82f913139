#include "editor/QBDateController.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTimeEdit>

#include "platform/Clock.h"
#include "ui_Date.h"

QBDateController::QBDateController(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::Date>())
{
    m_ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QBDateController::okPressed);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QBDateController::cancelPressed);
    setupDefault();
}

QBDateController::~QBDateController() = default;

QCalendarWidget* QBDateController::datePicker() const
{
    return m_ui->datePicker;
}

QTimeEdit* QBDateController::timePicker() const
{
    return m_ui->timePicker;
}

void QBDateController::setupDefault()
{
    const QDateTime now = Clock::current().now().toLocalTime();
    m_ui->datePicker->setSelectedDate(now.date());
    m_ui->timePicker->setTime(now.time());
}

void QBDateController::okPressed()
{
    // The day of the one, the hour and minute of the other, no seconds; any moment, past ones too.
    const QTime time = m_ui->timePicker->time();
    m_date = QDateTime(m_ui->datePicker->selectedDate(), QTime(time.hour(), time.minute(), 0), Qt::LocalTime);
    done(1);
}

void QBDateController::cancelPressed()
{
    done(0);
}
