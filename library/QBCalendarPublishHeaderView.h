#pragma once

#include <QWidget>

// The bar above the reading calendar that offers to publish it as a page: the
// text background with a separator line along its bottom edge.
class QBCalendarPublishHeaderView : public QWidget
{
    Q_OBJECT

public:
    explicit QBCalendarPublishHeaderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
