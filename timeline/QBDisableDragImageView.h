#pragma once

#include <QLabel>

// An image view nothing can be dropped on: a drag that enters it is answered
// with no operation, so a file dragged over a photo is refused there.
class QBDisableDragImageView : public QLabel
{
    Q_OBJECT

public:
    explicit QBDisableDragImageView(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
