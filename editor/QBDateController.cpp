#include "editor/QBDateController.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLocale>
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

QLabel* QBDateController::noteField() const
{
    return m_ui->noteField;
}

void QBDateController::setTimeZone(const QTimeZone& zone)
{
    if (!zone.isValid())
        return;
    m_zone = zone;
    setupDefault();
}

void QBDateController::setupDefault()
{
    const QDateTime now = Clock::current().now().toTimeZone(m_zone);
    m_ui->datePicker->setSelectedDate(now.date());
    m_ui->timePicker->setTime(now.time());
    m_ui->noteField->hide();
}

QBDateController::Moment QBDateController::momentFor(QDate date, QTime time, const QTimeZone& zone)
{
    const QTime minute(time.hour(), time.minute(), 0);
    const QDateTime wanted(date, minute, zone);
    if (wanted.isValid() || !date.isValid() || !time.isValid())
        return {wanted, false};
    // Skipped when the clocks went forward: the first minute of the day's clock after the gap.
    const QDateTime wallClock(date, minute, QTimeZone::utc());
    for (int minutes = 1; minutes <= 24 * 60; ++minutes) {
        const QDateTime later = wallClock.addSecs(60 * minutes);
        const QDateTime moment(later.date(), later.time(), zone);
        if (moment.isValid())
            return {moment, true};
    }
    return {QDateTime(), true};
}

void QBDateController::okPressed()
{
    // The day of the one, the hour and minute of the other, no seconds; any moment, past ones too.
    const QDate day = m_ui->datePicker->selectedDate();
    const QTime time = m_ui->timePicker->time();
    const Moment chosen = momentFor(day, time, m_zone);
    if (!chosen.moment.isValid())
        return;
    if (chosen.skipped) {
        // Nothing goes out at a time the user has not seen: the sheet shows the
        // time it would take and waits for another confirmation.
        const QLocale locale;
        m_ui->datePicker->setSelectedDate(chosen.moment.date());
        m_ui->timePicker->setTime(chosen.moment.time());
        m_ui->noteField->setText(
            QStringLiteral("%1 does not exist on %2: the clocks go forward then. %3 is the next time that does.")
                .arg(locale.toString(QTime(time.hour(), time.minute()), QLocale::ShortFormat),
                     locale.toString(day, QLocale::LongFormat),
                     locale.toString(chosen.moment.time(), QLocale::ShortFormat)));
        m_ui->noteField->show();
        return;
    }
    m_date = chosen.moment;
    done(1);
}

void QBDateController::cancelPressed()
{
    done(0);
}
