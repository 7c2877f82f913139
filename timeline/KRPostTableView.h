#pragma once

#include <QListView>

// The list of every post pane: rows painted by KRPostCell, Return opens the
// selected row, and a right-click selects the row it hits before its menu opens,
// so that the menu's commands act on that row.
class KRPostTableView : public QListView
{
    Q_OBJECT

public:
    explicit KRPostTableView(QWidget* parent = nullptr);

signals:
    // Return with a row selected.
    void openRow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
