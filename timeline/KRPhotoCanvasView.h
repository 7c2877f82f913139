#pragma once

#include <QPoint>
#include <QWidget>

class QScrollArea;

// The scrolled content of the photo window: it holds the image view and, while
// the photo is larger than the window, scrolls it by dragging.
class KRPhotoCanvasView : public QWidget
{
    Q_OBJECT

public:
    explicit KRPhotoCanvasView(QWidget* parent = nullptr);

    // Whether the canvas is larger than what the scroll area shows.
    bool shouldAllowDragScrolling() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QScrollArea* enclosingScrollView() const;

    bool m_dragging = false;
    QPoint m_previous;
};
