#pragma once

#include <QScrollArea>

class QAbstractItemView;

// The sideways strip of photos inside a list row: a mostly vertical wheel
// movement scrolls the list around it instead of the strip.
class KRPostPhotoScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit KRPostPhotoScrollView(QWidget* parent = nullptr);

    // The nearest item view this strip sits in, or none.
    QAbstractItemView* enclosingTableView() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
