/*
 * Draws a note's row from the roles of QBNotesListModel: background first, then the badge, the
 * text and the unsent mark. The order matters, since the badge narrows the rectangle in which the
 * text is laid out, and the mark takes its place from the bottom of the text. sizeHint() adds up
 * the same paddings and lines, so a change to the layout in paint() has to be made there too.
 */
#include "notes/QBNoteCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "notes/QBNotesListModel.h"
#include "shell/helpers/NamedColors.h"

namespace {

constexpr int kPadding = 10;
constexpr int kTextLines = 2;
constexpr int kBadgeHeight = 18;

} // namespace

QBNoteCell::QBNoteCell(QObject* parent) : QStyledItemDelegate(parent)
{
}

QString QBNoteCell::undecryptableText()
{
    return tr("Encrypted with another key");
}

QString QBNoteCell::unsentText(const QString& reason)
{
    return tr("Not sent: %1").arg(reason);
}

QSize QBNoteCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // With a line spacing of 16 the height is 20 + 48 + 4 = 72; the 4 is the gap paint() leaves
    // above the mark. The index is not used, so the height depends on the font alone.
    const QFontMetrics metrics(option.font);
    // The text's lines, and one more for the badge or the unsent mark.
    return {200, kPadding * 2 + metrics.lineSpacing() * (kTextLines + 1) + 4};
}

void QBNoteCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for its rows, so the pen, font and render hint changed below must
    // not leak into the next one.
    painter->save();
    const QRect bounds = option.rect;
    const QPalette& palette = option.palette;
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);

    // Selection: the system's colour while the list has the focus, else a quieter one.
    const bool selected = option.state & QStyle::State_Selected;
    // Without a view in the option the row counts as unfocused.
    const bool focused = view && view->hasFocus() && view->window()->isActiveWindow();
    if (selected)
        painter->fillRect(bounds, focused ? palette.color(QPalette::Highlight)
                                          : qb_namedColor(QStringLiteral("color_row_unfocused_selection"), palette));
    else
        painter->fillRect(bounds, palette.color(QPalette::Base));
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(bounds.bottomLeft(), bounds.bottomRight());

    // The highlighted text colour belongs on the highlight background; on the quieter selection
    // the normal text colour stays.
    const QColor textColor = selected && focused ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QFontMetrics metrics(option.font);
    QRect textRect = bounds.adjusted(kPadding, kPadding, -kPadding, -kPadding);

    const bool shared = index.data(QBNotesListModel::SharedRole).toBool();
    QRect badge;
    if (shared) {
        const QString label = tr("Shared");
        const int width = metrics.horizontalAdvance(label) + 12;
        // QRect::right() is left + width - 1, hence the + 1: a right edge of 189 and a width of 50
        // give a left of 140, and the badge ends at 189 again.
        badge = QRect(textRect.right() - width + 1, textRect.top(), width, kBadgeHeight);
        QPainterPath pill;
        pill.addRoundedRect(badge, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(pill, palette.color(QPalette::Button));
        painter->setPen(palette.color(QPalette::ButtonText));
        painter->drawText(badge, Qt::AlignCenter, label);
        // The text keeps six pixels away from the badge in both of its lines.
        textRect.setRight(badge.left() - 6);
    }

    QRect body(textRect.left(), textRect.top(), textRect.width(), metrics.lineSpacing() * kTextLines);
    if (index.data(QBNotesListModel::UndecryptableRole).toBool()) {
        QFont italic = option.font;
        italic.setItalic(true);
        painter->setFont(italic);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(body, Qt::AlignLeft | Qt::AlignTop, undecryptableText());
        painter->setFont(option.font);
    } else {
        // Line breaks of the note read as spaces in the row, as many lines as fit.
        QString text = index.data(Qt::DisplayRole).toString();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->setPen(textColor);
        // elidedText() measures a single line, so the two lines count as one of double width, less
        // a character for what word wrapping loses: a width of 180 and an average of 7 give 353
        // pixels.
        const QString elided = metrics.elidedText(text, Qt::ElideRight, body.width() * kTextLines - metrics.averageCharWidth());
        painter->drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, elided);
    }

    const QString unsent = index.data(QBNotesListModel::UnsentRole).toString();
    if (!unsent.isEmpty()) {
        // Lies below the text and the badge, so it takes the full padded width of the row, not the
        // narrowed one.
        const QRect mark(textRect.left(), body.bottom() + 4, bounds.width() - 2 * kPadding, metrics.lineSpacing());
        painter->setPen(QColor(0xC6, 0x28, 0x28));
        painter->drawText(mark, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(unsentText(unsent), Qt::ElideRight, mark.width()));
    }
    painter->restore();
}
