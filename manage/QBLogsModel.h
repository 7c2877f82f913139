#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "manage/QBLog.h"

// The entries the logs window shows: the date in the first column, the message
// in the second.
class QBLogsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DateColumn = 0, MessageColumn = 1, ColumnCount = 2 };
    static constexpr int MessageRole = Qt::UserRole + 1;

    explicit QBLogsModel(QObject* parent = nullptr);

    const QList<QBLog>& logs() const { return m_logs; }
    // Replaces every row at once (a reset of the model).
    void setLogs(const QList<QBLog>& logs);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<QBLog> m_logs;
};
