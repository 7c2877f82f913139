#pragma once

#include "library/QBRecordsListView.h"

// The Movies list: besides Return and the context menu of its rows, the left
// and right arrows close and open shows and seasons.
class QBMoviesTableView : public QBRecordsListView
{
    Q_OBJECT

public:
    explicit QBMoviesTableView(QWidget* parent = nullptr);

signals:
    void moveLeft();
    void moveRight();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
