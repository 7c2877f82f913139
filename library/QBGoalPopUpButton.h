#pragma once

#include <optional>

#include <QPushButton>

#include "library/QBGoal.h"

class QMenu;

// The pop-up of reading goals: it shows the chosen goal's title with a bar of its
// progress, over a rounded background with up and down arrows; before a goal is
// chosen it shows a plain title ("Loading Goals…", "No Goals").
class QBGoalPopUpButton : public QPushButton
{
    Q_OBJECT

public:
    explicit QBGoalPopUpButton(QWidget* parent = nullptr);

    QMenu* popupMenu() const { return m_menu; }
    // The goal drawn on the button; none draws the plain title.
    void setDisplayedGoal(const std::optional<QBGoal>& goal);
    std::optional<QBGoal> displayedGoal() const { return m_goal; }

    // The goal's title, then a bar of its progress 60 by 10 points.
    static QString titleOf(const QBGoal& goal) { return goal.title + QLatin1Char(' '); }
    static QImage progressImage(const QBGoal& goal, qreal devicePixelRatio = 1);
    // A bar of `progress` out of `max`: a light track from x = 5 and a dark fill
    // of the part done, both with rounded ends.
    static QImage imageForProgress(double progress, double max, const QSize& size, qreal devicePixelRatio = 1);
    // The width the button needs for the goal's title and bar.
    int widthForGoal(const QBGoal& goal) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMenu* m_menu;
    std::optional<QBGoal> m_goal;
};
