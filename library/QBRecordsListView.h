#pragma once

#include <QListView>
#include <QPoint>

// A list of records whose rows a keyboard and a context menu act on: Return and
// Delete are passed on as signals, and a context menu over a row first makes
// that row the only selected one, so that the menu's commands act on it.
class QBRecordsListView : public QListView
{
    Q_OBJECT

public:
    explicit QBRecordsListView(QWidget* parent = nullptr);

    // The selected row; -1 without one.
    int selectedRow() const;
    void selectRow(int row);

signals:
    void returnPressed();
    void deletePressed();
    // Over a row only; `row` is then the selected one.
    void menuRequestedForRow(int row, const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
