#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QStyledItemDelegate>

class QPalette;

// How a row of the logs window is drawn: the date in the locale's short forms,
// and the entries of a finished publish in bold in a colour of their own, which
// follows the row's selection.
class QBLogCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit QBLogCell(QObject* parent = nullptr);

    // Short date and short time of `locale`; empty for an unreadable date.
    static QString dateText(const QDateTime& date, const QLocale& locale);
    // Whether the message reports a finished publish.
    static bool isPublishDone(const QString& message);
    // "color_logs_publish", or "color_logs_publish_selected" while selected.
    static QColor greenColor(bool selected, const QPalette& palette);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
