#pragma once

#include <QColor>
#include <QSplitter>

// A splitter whose dividers follow the light or dark look: they are repainted
// as soon as the application says its appearance changed.
class QBSplitView : public QSplitter
{
    Q_OBJECT

public:
    explicit QBSplitView(QWidget* parent = nullptr);
    explicit QBSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Decided anew at every drawing.
    static QColor dividerColor();

protected:
    QSplitterHandle* createHandle() override;

private:
    void setupNotifications();
};
