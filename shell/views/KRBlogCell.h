#pragma once

#include <memory>

#include <QWidget>

class QLabel;

namespace Ui {
class BlogCell;
}

// A row of the blogs chooser (interface file "BlogCell"): the blog's name. A
// selected row is filled with a light grey, so its text keeps its colours.
class KRBlogCell : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("BlogCell");

    explicit KRBlogCell(QWidget* parent = nullptr);
    ~KRBlogCell() override;

    QLabel* nameField() const;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Ui::BlogCell> m_ui;
    bool m_selected = false;
};
