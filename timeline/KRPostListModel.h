#pragma once

#include <QAbstractListModel>
#include <QList>

#include "shell/records/KRPost.h"

// A list of post records for a KRPostTableView: each row gives its record under
// KRPostCell::PostRole and its summary as display text.
class KRPostListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit KRPostListModel(QObject* parent = nullptr);

    void setPosts(const QList<KRPostRef>& posts);
    // Rows added after the last one, without resetting the list (its selection stays).
    void appendPosts(const QList<KRPostRef>& posts);
    // The record of one row replaced in place; the row is drawn again.
    void replacePost(int row, const KRPostRef& post);
    const QList<KRPostRef>& posts() const { return m_posts; }
    // The record of a row; null outside the list.
    KRPostRef postAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<KRPostRef> m_posts;
};
