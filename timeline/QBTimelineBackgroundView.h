#pragma once

#include <QWidget>

// The content area: the section's view and the overlays lie in it, on the
// timeline's background colour.
class QBTimelineBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit QBTimelineBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
