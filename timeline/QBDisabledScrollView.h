#pragma once

#include <QScrollArea>

// A scroll area that never scrolls: it shows no scroll bars and leaves every
// wheel event to the view around it.
class QBDisabledScrollView : public QScrollArea
{
    Q_OBJECT

public:
    explicit QBDisabledScrollView(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
