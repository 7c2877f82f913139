/*
 * Serves the log entries to a table view as a flat model of two columns, working out each text on
 * request and announcing a new list as a reset.
 */
#include "manage/QBLogsModel.h"

#include "manage/QBLogCell.h"

QBLogsModel::QBLogsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void QBLogsModel::setLogs(const QList<QBLog>& logs)
{
    beginResetModel();
    // The swap stands between begin and end so that views drop their old indexes; their selection
    // goes too, and the caller has to restore it.
    m_logs = logs;
    endResetModel();
}

int QBLogsModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_logs.size());
}

int QBLogsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QBLogsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_logs.size())
        return {};
    const QBLog& log = m_logs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Formatted when drawn, so that a change of the locale shows at once.
        return index.column() == DateColumn ? QBLogCell::dateText(log.date, QLocale()) : log.message;
    // Given for either column, so the delegate can judge a date cell by its message.
    case MessageRole:
        return log.message;
    default:
        return {};
    }
}

QVariant QBLogsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == DateColumn ? tr("Date") : tr("Message");
}
