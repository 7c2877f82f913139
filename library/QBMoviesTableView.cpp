#include "library/QBMoviesTableView.h"

#include <QKeyEvent>

QBMoviesTableView::QBMoviesTableView(QWidget* parent) : QBRecordsListView(parent)
{
    setObjectName(QStringLiteral("tableView"));
    // Rows differ in height only by what they show: a season's row is as tall as a show's.
    setUniformItemSizes(true);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void QBMoviesTableView::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && event->key() == Qt::Key_Left) {
        emit moveLeft();
        return;
    }
    if (plain && event->key() == Qt::Key_Right) {
        emit moveRight();
        return;
    }
    QBRecordsListView::keyPressEvent(event);
}
