#pragma once

#include <QListView>

// The list of the Categories section. A right click, or a click with Control
// held, selects the row it hits (or the first row, up to 3 pixels above or
// below it) before the menu opens; Return asks to open the selected row, and
// Control+Backspace or Delete to delete it. Plain Backspace stays the list's own.
class QBCategoriesTableView : public QListView
{
    Q_OBJECT

public:
    static constexpr int kFirstRowMenuSlack = 3;

    explicit QBCategoriesTableView(QWidget* parent = nullptr);

    // The row a menu click at `pos` (in the viewport) acts on; -1 for none.
    int rowForMenuEvent(const QPoint& pos) const;
    // Selects that row alone; false, changing nothing, when there is none.
    bool selectRowForMenuEvent(const QPoint& pos);

signals:
    void openRow();
    void deleteRow();
    // A menu click selected a row: its menu opens at `globalPos`.
    void menuRequested(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
