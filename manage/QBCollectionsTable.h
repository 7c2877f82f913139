#pragma once

#include <functional>

#include <QTableView>

class QMenu;

// The table of the collections window. Return opens the selected collection;
// the context menu first makes the clicked row the only selected one, so that
// its commands act on the collection under the mouse.
class QBCollectionsTable : public QTableView
{
    Q_OBJECT

public:
    explicit QBCollectionsTable(QWidget* parent = nullptr);

    void setContextMenu(QMenu* menu) { m_menu = menu; }

signals:
    void openRowRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* m_menu = nullptr;
};
