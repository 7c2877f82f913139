#pragma once

#include <QWidget>

// The pane of a section nobody provides a pane for: the section's title on the
// timeline's background. It answers no command.
class QBPlaceholderController : public QWidget
{
    Q_OBJECT

public:
    explicit QBPlaceholderController(int sectionKind, QWidget* parent = nullptr);

    int sectionKind() const { return m_sectionKind; }

private:
    int m_sectionKind;
};
