#pragma once

#include <memory>

#include <QWidget>

#include "notes/QBVersion.h"

namespace Ui {
class VersionCell;
}

class QLabel;

// One row of the versions sheet: the version's text (400 characters at most)
// and its date, in the date colour that follows the row's selection.
class QBVersionCell : public QWidget
{
    Q_OBJECT

public:
    explicit QBVersionCell(QWidget* parent = nullptr);
    ~QBVersionCell() override;

    void setupWithVersion(const QBVersion& version);
    void setSelected(bool selected);

    QLabel* textField() const;
    QLabel* dateField() const;

    // "Encrypted with another key" for a version that did not open.
    static QString unreadableText();

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateDateColor();

    std::unique_ptr<Ui::VersionCell> m_ui;
    bool m_selected = false;
};
