#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QList>

#include "manage/QBCollection.h"

// The collections of the collections window: the name, then the number of
// uploads. A row takes drops of the uploads grid's items; which drops it takes
// is the window's decision.
class QBCollectionsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn = 0, CountColumn = 1, ColumnCount = 2 };
    // Whether `data` may be dropped onto `row` (a drop between rows has none).
    using DropCheck = std::function<bool(const QMimeData* data, int row)>;
    using DropHandler = std::function<bool(const QMimeData* data, int row)>;

    explicit QBCollectionsModel(QObject* parent = nullptr);

    const QList<QBCollection>& collections() const { return m_collections; }
    void setCollections(const QList<QBCollection>& collections);
    const QBCollection* collectionAt(int row) const;
    void setDropHandlers(DropCheck check, DropHandler handler);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

private:
    // The row a drop lands on: only a drop onto an item has one.
    static int dropRow(int row, const QModelIndex& parent);

    QList<QBCollection> m_collections;
    DropCheck m_dropCheck;
    DropHandler m_dropHandler;
};
