#pragma once

#include <QWidget>

// The pane of a section whose own view is not part of the program yet: the
// section's title on the timeline's background.
class QBPlaceholderController : public QWidget
{
    Q_OBJECT

public:
    explicit QBPlaceholderController(int sectionKind, QWidget* parent = nullptr);

    int sectionKind() const { return m_sectionKind; }

private:
    int m_sectionKind;
};
