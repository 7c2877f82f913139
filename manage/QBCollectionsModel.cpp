/*
 * Serves the controller's list to the table as two flat columns and turns the view's drop
 * positions into row numbers. It holds its own copy, replaced whole by setCollections, and leaves
 * the judging and handling of drops to two functions set from outside.
 */
#include "manage/QBCollectionsModel.h"

#include <QMimeData>

QBCollectionsModel::QBCollectionsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void QBCollectionsModel::setCollections(const QList<QBCollection>& collections)
{
    // The reset makes views drop their selection and row widgets, and pointers from collectionAt
    // must not be used after it.
    beginResetModel();
    m_collections = collections;
    endResetModel();
}

const QBCollection* QBCollectionsModel::collectionAt(int row) const
{
    return row >= 0 && row < m_collections.size() ? &m_collections.at(row) : nullptr;
}

void QBCollectionsModel::setDropHandlers(DropCheck check, DropHandler handler)
{
    m_dropCheck = std::move(check);
    m_dropHandler = std::move(handler);
}

int QBCollectionsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so anything but the root reports none.
    return parent.isValid() ? 0 : int(m_collections.size());
}

int QBCollectionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant QBCollectionsModel::data(const QModelIndex& index, int role) const
{
    const QBCollection* collection = collectionAt(index.row());
    // An unsaved row shows nothing of its own, as the naming field lies over it.
    if (!collection || collection->isNew)
        return {};
    if (role == Qt::DisplayRole) {
        if (index.column() == NameColumn)
            return collection->name;
        // A count of 0 shows as "0"; an unknown count leaves the cell empty.
        return collection->uploadsCount ? QString::number(*collection->uploadsCount) : QString();
    }
    if (role == Qt::TextAlignmentRole && index.column() == CountColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags QBCollectionsModel::flags(const QModelIndex& index) const
{
    const QBCollection* collection = collectionAt(index.row());
    if (!collection)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only a collection with an address can be filled, so other rows refuse drops before the
    // handler is asked.
    if (!collection->isNew && !collection->url.isEmpty())
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

QStringList QBCollectionsModel::mimeTypes() const
{
    // The view turns away a drag that carries none of these types.
    return {QStringLiteral("text/plain")};
}

Qt::DropActions QBCollectionsModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

// A drop on the item at row 2 arrives as row -1 with that item as parent and gives 2. One in the
// gap above it arrives as row 2 without a parent and gives -1, as does one in the empty area.
int QBCollectionsModel::dropRow(int row, const QModelIndex& parent)
{
    // Onto an item the view gives its index and no row; between rows, a row and no index.
    return row == -1 && parent.isValid() ? parent.row() : -1;
}

bool QBCollectionsModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                         const QModelIndex& parent) const
{
    const int target = dropRow(row, parent);
    return target >= 0 && m_dropCheck && m_dropCheck(data, target);
}

bool QBCollectionsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent)
{
    // Checked again at the drop itself, so the handler gets only a row and data that passed the
    // check.
    if (!canDropMimeData(data, action, row, column, parent) || !m_dropHandler)
        return false;
    return m_dropHandler(data, dropRow(row, parent));
}
