#pragma once

#include <QFrame>

// A box at the head of a pane; the base of the boxes that draw their own rules.
class KRHeaderBox : public QFrame
{
    Q_OBJECT

public:
    using QFrame::QFrame;
};
