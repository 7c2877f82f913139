#pragma once

#include <QPushButton>

// A push button that interface files name; it changes nothing.
class KRButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;
};
