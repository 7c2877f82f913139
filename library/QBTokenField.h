#pragma once

#include <QLineEdit>

// The tags of a bookmark as one line of text, separated by commas. Taking the
// focus selects nothing and puts the caret at the end, so that typing adds a tag
// instead of replacing them all.
class QBTokenField : public QLineEdit
{
    Q_OBJECT

public:
    explicit QBTokenField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
