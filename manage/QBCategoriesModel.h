#pragma once

#include <QAbstractListModel>
#include <QList>

#include "manage/QBCategory.h"

// The categories of the Categories section, one row each, in the service's order.
class QBCategoriesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int CategoryRole = Qt::UserRole + 1;

    explicit QBCategoriesModel(QObject* parent = nullptr);

    const QList<QBCategoryRef>& categories() const { return m_categories; }
    void setCategories(const QList<QBCategoryRef>& categories);
    // The record of a row; null outside the list.
    QBCategoryRef categoryAt(int row) const;
    // The row of the record itself (not of an equal one); -1 when it has left the list.
    int rowOf(const QBCategoryRef& category) const;
    void insertCategory(int row, const QBCategoryRef& category);
    void removeCategoryAt(int row);
    // The row of `category` is drawn again.
    void categoryChanged(const QBCategoryRef& category);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<QBCategoryRef> m_categories;
};
