#pragma once

#include <QListWidget>

// The list of bookshelves: Return opens the selected shelf, as a double click does.
class QBBookshelvesTableView : public QListWidget
{
    Q_OBJECT

public:
    explicit QBBookshelvesTableView(QWidget* parent = nullptr);

    int selectedRow() const;

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
