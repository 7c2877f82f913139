#pragma once

#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

class KRPostingCheckboxCell;

// The content of a categories or cross-posting pane: its checkbox items laid
// out left to right in rows of 30, 4 apart, a new row for an item that would
// end beyond the width.
class KRCheckboxPaneView : public QWidget
{
    Q_OBJECT

public:
    explicit KRCheckboxPaneView(QWidget* parent = nullptr);

    // Replaces the items; the view owns them.
    void setCells(const QList<KRPostingCheckboxCell*>& cells);
    const QList<KRPostingCheckboxCell*>& cells() const { return m_cells; }

    // Where items of these widths go within `width` (400 when 0 or less).
    static QList<QRect> itemFrames(const QList<int>& widths, int width);
    // 30 per row; an empty list gives 30.
    static int calculatedHeightForTitles(const QStringList& titles, int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<int> itemWidths() const;
    void layoutCells();

    QList<KRPostingCheckboxCell*> m_cells;
};
