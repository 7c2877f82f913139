/*
 * Holds the shared category records as a flat list and announces each change to the attached
 * views. Rows are looked up by pointer, so a record edited in place keeps its row, and passing
 * that same record to categoryChanged has it redrawn. A row outside the list gives a null record
 * or no change at all.
 */
#include "manage/QBCategoriesModel.h"

QBCategoriesModel::QBCategoriesModel(QObject* parent) : QAbstractListModel(parent) {}

void QBCategoriesModel::setCategories(const QList<QBCategoryRef>& categories)
{
    beginResetModel();
    m_categories = categories;
    endResetModel();
}

QBCategoryRef QBCategoriesModel::categoryAt(int row) const
{
    return row >= 0 && row < m_categories.size() ? m_categories.at(row) : QBCategoryRef();
}

int QBCategoriesModel::rowOf(const QBCategoryRef& category) const
{
    return category ? int(m_categories.indexOf(category)) : -1;
}

void QBCategoriesModel::insertCategory(int row, const QBCategoryRef& category)
{
    // Clamped before beginInsertRows, because the row announced to the views must be the row used:
    // with 3 records, 9 becomes 3 (an append) and -1 becomes 0.
    row = qBound(0, row, int(m_categories.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_categories.insert(row, category);
    endInsertRows();
}

void QBCategoriesModel::removeCategoryAt(int row)
{
    // A row of -1, as rowOf gives for a record that has left, ends here before any view is told of
    // a removal.
    if (row < 0 || row >= m_categories.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_categories.removeAt(row);
    endRemoveRows();
}

void QBCategoriesModel::categoryChanged(const QBCategoryRef& category)
{
    const int row = rowOf(category);
    if (row >= 0)
        emit dataChanged(index(row), index(row));
}

int QBCategoriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant QBCategoriesModel::data(const QModelIndex& index, int role) const
{
    const QBCategoryRef category = categoryAt(index.row());
    if (!category || index.parent().isValid())
        return {};
    if (role == CategoryRole)
        return QVariant::fromValue(category);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return category->name;
    return {};
}
