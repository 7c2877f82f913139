#include "library/QBTokenField.h"

QBTokenField::QBTokenField(QWidget* parent) : QLineEdit(parent)
{
}

void QBTokenField::focusInEvent(QFocusEvent* event)
{
    // The line edit selects everything when tabbed into; undone at once, after it.
    QLineEdit::focusInEvent(event);
    deselect();
    end(false);
}
