#pragma once

#include <QWidget>

// The bar under the editor's text: a light grey line above and below it.
class KRPostingBarView : public QWidget
{
    Q_OBJECT

public:
    explicit KRPostingBarView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
