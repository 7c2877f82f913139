#pragma once

#include <functional>

#include <QAbstractListModel>
#include <QList>

// The rows of a list of records for a list view, one record per row. The view's
// delegate draws a row from its record (record()); the model also gives each row
// a text for the display and a tooltip, which accessibility reads.
template <typename Record>
class QBRecordsModel : public QAbstractListModel
{
public:
    using TextOf = std::function<QString(const Record&)>;

    QBRecordsModel(TextOf display, TextOf tooltip, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_display(std::move(display)), m_tooltip(std::move(tooltip))
    {
    }

    const QList<Record>& records() const { return m_records; }
    void setRecords(QList<Record> records)
    {
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
    }
    const Record* record(int row) const
    {
        return row >= 0 && row < m_records.size() ? &m_records.at(row) : nullptr;
    }
    void removeRecord(int row)
    {
        if (row < 0 || row >= m_records.size())
            return;
        beginRemoveRows({}, row, row);
        m_records.removeAt(row);
        endRemoveRows();
    }
    // Asks the view to draw a row again (its image arrived).
    void recordDidChange(int row)
    {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Record* shown = record(index.row());
        if (!shown || !index.isValid())
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_display ? m_display(*shown) : QString();
        if (role == Qt::ToolTipRole && m_tooltip)
            return m_tooltip(*shown);
        return {};
    }

private:
    TextOf m_display;
    TextOf m_tooltip;
    QList<Record> m_records;
};
