#pragma once

#include <QPushButton>

// A button on a light face that stays light in the dark look: its title is
// drawn in black while the interface is dark.
class KRButtonCell : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    // The colour the title is drawn in; invalid when the palette's own is used.
    static QColor titleColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
