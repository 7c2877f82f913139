#pragma once

#include <QWidget>

// Holds the sidebar and gives the pointer back its arrow inside it, whatever
// shape a page left it in.
class QBRestoreCursorView : public QWidget
{
    Q_OBJECT

public:
    explicit QBRestoreCursorView(QWidget* parent = nullptr);
};
