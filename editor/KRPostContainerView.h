#pragma once

#include <QWidget>

// The editor's background: white, or the dark post colour in the dark
// appearance, following every change of it. Presses on it go nowhere.
class KRPostContainerView : public QWidget
{
    Q_OBJECT

public:
    explicit KRPostContainerView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateBackground();
};
