#pragma once

#include <QPointer>
#include <QWidget>

#include "library/QBGoal.h"

class QAction;
class QMenu;

// A goal's entry in the goals pop-up's menu: the title followed by a bar of the
// goal's progress, and under it the goal's text, smaller and quieter. Drawn by
// the entry itself, since a menu outside the menu bar hides its items' icons.
// The menu keeps choosing it: clicks pass through to the menu, and the entry
// shows the menu's highlight while it is the menu's active item.
class QBGoalMenuItem : public QWidget
{
    Q_OBJECT

public:
    QBGoalMenuItem(const QBGoal& goal, QAction* action, QMenu* menu);

    const QBGoal& goal() const { return m_goal; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isHighlighted() const;
    QFont detailFont() const;

    QBGoal m_goal;
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};
