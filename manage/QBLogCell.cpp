/*
 * Styles the rows of the log table by changing the style option before the standard delegate
 * paints it, and formats the dates the table's model shows.
 */
#include "manage/QBLogCell.h"

#include <QPalette>

#include "manage/QBLogsModel.h"
#include "shell/helpers/NamedColors.h"

QBLogCell::QBLogCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString QBLogCell::dateText(const QDateTime& date, const QLocale& locale)
{
    if (!date.isValid())
        return {};
    return locale.toString(date.toLocalTime(), QLocale::ShortFormat);
}

bool QBLogCell::isPublishDone(const QString& message)
{
    return message.contains(QLatin1String("Publish: Done"));
}

QColor QBLogCell::greenColor(bool selected, const QPalette& palette)
{
    return qb_namedColor(selected ? QStringLiteral("color_logs_publish_selected") : QStringLiteral("color_logs_publish"),
                         palette);
}

void QBLogCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call fills the option from the index, so it has to come before the bold font and
    // the colours laid over it.
    QStyledItemDelegate::initStyleOption(option, index);
    // MessageRole answers for the date column too, so both cells of a row get the same look.
    if (!isPublishDone(index.data(QBLogsModel::MessageRole).toString()))
        return;
    option->font.setBold(true);
    const bool selected = option->state.testFlag(QStyle::State_Selected);
    const QColor green = greenColor(selected, option->palette);
    // Unselected text is painted with Text and selected text with HighlightedText.
    option->palette.setColor(QPalette::Text, green);
    option->palette.setColor(QPalette::HighlightedText, green);
}
