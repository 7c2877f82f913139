#pragma once

#include <functional>

#include <QStyledItemDelegate>

struct QBHighlight;

// Draws one highlight as a row: the passage, then "host: title" and the date,
// on the highlight colour, with the selection's colour when it is selected.
class QBHighlightCell : public QStyledItemDelegate
{
public:
    using HighlightOf = std::function<const QBHighlight*(int row)>;

    static constexpr int kPadding = 12;
    static constexpr int kPassageMaxLines = 8;

    explicit QBHighlightCell(HighlightOf highlightOf, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The selection's colour: the palette's while the list has the focus in the
    // active window, else the colour of an unfocused selection.
    static QColor selectionColor(const QStyleOptionViewItem& option);
    // The date line: "yyyy-MM-dd"; empty without a date.
    static QString dateText(const QBHighlight& highlight);

private:
    HighlightOf m_highlightOf;
};
