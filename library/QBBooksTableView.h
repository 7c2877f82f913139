#pragma once

#include <QListWidget>

// The list of a books window. A right click selects the clicked row before the
// rows' menu opens, so the menu acts on the row it was opened on.
class QBBooksTableView : public QListWidget
{
    Q_OBJECT

public:
    explicit QBBooksTableView(QWidget* parent = nullptr);

    int selectedRow() const;

signals:
    void menuRequested(const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
