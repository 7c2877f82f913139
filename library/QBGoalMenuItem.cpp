/*
 * Draws a goal as a menu row: the style paints the item's background, then the title, the progress
 * bar and an optional second line go on top. sizeHint() and paintEvent() build on the same
 * spacers, fonts and bar size, so a change to one must be made in the other. The highlight is not
 * stored but read from the menu's active action at each paint, and the menu's signals trigger the
 * repaints.
 */
#include "library/QBGoalMenuItem.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "library/QBGoalPopUpButton.h"

namespace {

// Must match the size that QBGoalPopUpButton::progressImage() draws, since the layout here
// reserves this much room for that image.
const QSize kBarSize(60, 10);
// Spacer lines above and below, and the space between the two lines.
constexpr int kSpacer = 3;
constexpr int kParagraphSpacing = 4;
// Where the menu's other items start their titles.
constexpr int kLeading = 26;
constexpr int kTrailing = 16;

} // namespace

QBGoalMenuItem::QBGoalMenuItem(const QBGoal& goal, QAction* action, QMenu* menu)
    : QWidget(menu), m_goal(goal), m_action(action), m_menu(menu)
{
    // The menu takes the clicks and keys, and chooses the item as for any other.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(goal.title);
    setAccessibleDescription(goal.text);
    if (menu) {
        // Fires for whichever action becomes active, so this entry also repaints when the
        // highlight moves away from it to another.
        connect(menu, &QMenu::hovered, this, qOverload<>(&QWidget::update));
        connect(menu, &QMenu::aboutToShow, this, qOverload<>(&QWidget::update));
    }
}

QFont QBGoalMenuItem::detailFont() const
{
    // A font set in pixels reports a point size of -1, so its pixel size is reduced instead. 13
    // points become 11, while 8 stop at the floor of 7.
    QFont small = font();
    if (small.pointSizeF() > 0)
        small.setPointSizeF(std::max(7.0, small.pointSizeF() - 2));
    else
        small.setPixelSize(std::max(9, small.pixelSize() - 2));
    return small;
}

QSize QBGoalMenuItem::sizeHint() const
{
    const QFontMetrics title(font());
    const QFontMetrics detail(detailFont());
    // titleOf() ends in a space, which counts in the width and keeps the title off the bar.
    const int first =
        int(std::ceil(title.horizontalAdvance(QBGoalPopUpButton::titleOf(m_goal)))) + kBarSize.width();
    const int second = m_goal.text.isEmpty() ? 0 : detail.horizontalAdvance(m_goal.text);
    const int width = kLeading + std::max(first, second) + kTrailing;
    // With a title line of 16 and a detail line of 13 the height is 3 + 16 + 3 = 22, plus 4 + 13 =
    // 39 in all. Without a text it stays 22.
    int height = kSpacer + std::max(title.height(), kBarSize.height()) + kSpacer;
    if (!m_goal.text.isEmpty())
        height += kParagraphSpacing + detail.height();
    return QSize(width, height);
}

bool QBGoalMenuItem::isHighlighted() const
{
    // Both pointers turn null if their object is deleted, and the entry then draws as not
    // highlighted.
    return m_menu && m_action && m_menu->activeAction() == m_action && m_action->isEnabled();
}

void QBGoalMenuItem::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    const bool highlighted = isHighlighted();
    // The menu's own look for the item's background and highlight.
    QStyleOptionMenuItem option;
    option.initFrom(this);
    option.rect = rect();
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    // Replaces the state that initFrom() took from this widget, so that the menu's choice alone
    // decides the highlight.
    option.state = QStyle::State_Enabled;
    if (highlighted)
        option.state |= QStyle::State_Selected;
    if (m_menu)
        option.palette = m_menu->palette();
    // The option has no text, so the style adds no title of its own. The menu is passed as the
    // widget so that the style sees the menu and not this child.
    style()->drawControl(QStyle::CE_MenuItem, &option, &painter,
                         m_menu ? static_cast<QWidget*>(m_menu) : this);

    const QPalette& colors = option.palette;
    const QColor text = highlighted ? colors.color(QPalette::HighlightedText) : colors.color(QPalette::Text);
    const QFontMetrics titleMetrics(font());
    const int lineHeight = std::max(titleMetrics.height(), kBarSize.height());
    const QString title = QBGoalPopUpButton::titleOf(m_goal);
    const QRect titleRect(kLeading, kSpacer, width() - kLeading - kTrailing, lineHeight);
    painter.setFont(font());
    painter.setPen(text);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(title, Qt::ElideRight, titleRect.width() - kBarSize.width()));
    // The bar follows the title but stays inside its rect. At width 300 the rect is 258 wide, so a
    // long title is cut to 198 and the bar starts at 224, ending at the rect's right edge, 284.
    const int barX = kLeading + std::min(int(std::ceil(titleMetrics.horizontalAdvance(title))),
                                         titleRect.width() - kBarSize.width());
    painter.drawImage(QPoint(barX, kSpacer + (lineHeight - kBarSize.height()) / 2),
                      QBGoalPopUpButton::progressImage(m_goal, devicePixelRatioF()));

    if (m_goal.text.isEmpty())
        return;
    const QFont small = detailFont();
    const QFontMetrics detail(small);
    painter.setFont(small);
    // The quieter colour is for the normal background; on the highlight both lines share one
    // colour.
    painter.setPen(highlighted ? text : colors.color(QPalette::PlaceholderText));
    const QRect detailRect(kLeading, kSpacer + lineHeight + kParagraphSpacing, titleRect.width(),
                           detail.height());
    painter.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     detail.elidedText(m_goal.text, Qt::ElideRight, detailRect.width()));
}
