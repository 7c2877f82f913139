/*
 * Paints itself in full once a goal is set, and until then leaves the drawing of its plain title
 * to QPushButton. The static helpers for the title and the bar also serve QBGoalMenuItem, so the
 * button and its menu entries show a goal alike.
 */
#include "library/QBGoalPopUpButton.h"

#include <cmath>

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "shell/helpers/ImageExtensions.h"
#include "shell/helpers/NamedColors.h"

namespace {

const QSize kBarSize(60, 10);

} // namespace

QBGoalPopUpButton::QBGoalPopUpButton(QWidget* parent) : QPushButton(parent), m_menu(new QMenu(this))
{
    m_menu->setToolTipsVisible(true);
    setMenu(m_menu);
}

void QBGoalPopUpButton::setDisplayedGoal(const std::optional<QBGoal>& goal)
{
    // Clearing the goal leaves the button's text as it was, so the caller sets the plain title
    // itself.
    m_goal = goal;
    if (goal)
        setText(goal->title);
    // setText() does nothing for an unchanged title, yet the progress may have changed.
    update();
}

QImage QBGoalPopUpButton::imageForProgress(double progress, double max, const QSize& size, qreal devicePixelRatio)
{
    // Sized in device pixels, while the painter keeps working in points: 60 by 10 at ratio 2 is
    // 120 by 20 pixels.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal track = size.width() - 5;
    QPainterPath background;
    background.addRoundedRect(QRectF(5, 0, track, size.height()), 3, 3);
    painter.fillPath(background, QColor(Qt::lightGray));
    // At width 60 the track is 55, so 6 of 12 fills 27.5 points.
    const qreal done = QBGoal::progressFraction(progress, max) * track;
    if (done > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(5, 0, done, size.height()), 3, 3);
        painter.fillPath(fill, QColor(Qt::darkGray));
    }
    return image;
}

QImage QBGoalPopUpButton::progressImage(const QBGoal& goal, qreal devicePixelRatio)
{
    return imageForProgress(double(goal.goalProgress.value_or(0)), double(goal.goalValue.value_or(0)), kBarSize,
                            devicePixelRatio);
}

int QBGoalPopUpButton::widthForGoal(const QBGoal& goal) const
{
    const int title = int(std::ceil(fontMetrics().horizontalAdvance(titleOf(goal)))) + kBarSize.width();
    // A title 100 wide needs 100 + 60 + 30 = 190; one of 80 or less gets the minimum of 170.
    return std::max(170, title + 30);
}

void QBGoalPopUpButton::paintEvent(QPaintEvent* event)
{
    if (!m_goal) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, qb_namedColor(QStringLiteral("color_popup_background"), palette()));

    const QIcon arrows = kr_imageWithSystemSymbolName(QStringLiteral("chevron.up.chevron.down"),
                                                      QStringLiteral("popup disclosure arrows"));
    // At width 170 the arrows span 152 to 162, and the title's rect below ends at 148, 4 short of
    // them.
    const QRect arrowsRect(width() - 10 - 8, (height() - 10) / 2, 10, 10);
    arrows.paint(&painter, arrowsRect);

    painter.setPen(palette().color(QPalette::ButtonText));
    const QString title = titleOf(*m_goal);
    const QRect titleRect(8, 0, width() - 8 - 18 - 4, height());
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
    const int barX = 8 + fontMetrics().horizontalAdvance(title);
    const QImage bar = progressImage(*m_goal, devicePixelRatioF());
    // The bar is left out when it would run into the arrows: at width 170 it is drawn for titles
    // up to 84 wide.
    if (barX + kBarSize.width() <= arrowsRect.left())
        painter.drawImage(QPoint(barX, (height() - kBarSize.height()) / 2), bar);
}
