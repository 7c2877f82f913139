/*
 * Holds the records of a flat list and announces each change to the attached views, through a
 * reset, an insertion or a single changed row.
 */
#include "timeline/KRPostListModel.h"

#include "timeline/KRPostCell.h"

KRPostListModel::KRPostListModel(QObject* parent) : QAbstractListModel(parent) {}

void KRPostListModel::setPosts(const QList<KRPostRef>& posts)
{
    beginResetModel();
    m_posts = posts;
    endResetModel();
}

void KRPostListModel::appendPosts(const QList<KRPostRef>& posts)
{
    if (posts.isEmpty())
        return;
    // The last row is inclusive: 5 posts added to 20 are announced as rows 20 to 24. An empty list
    // would end before it starts, hence the early return.
    beginInsertRows(QModelIndex(), int(m_posts.size()), int(m_posts.size() + posts.size() - 1));
    m_posts.append(posts);
    endInsertRows();
}

void KRPostListModel::replacePost(int row, const KRPostRef& post)
{
    if (row < 0 || row >= m_posts.size() || !post)
        return;
    m_posts[row] = post;
    emit dataChanged(index(row), index(row));
}

KRPostRef KRPostListModel::postAt(int row) const
{
    return row >= 0 && row < m_posts.size() ? m_posts.at(row) : KRPostRef();
}

int KRPostListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_posts.size());
}

QVariant KRPostListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which postAt gives null, so it yields an empty value.
    const KRPostRef post = postAt(index.row());
    if (!post || index.parent().isValid())
        return {};
    if (role == KRPostCell::PostRole)
        return QVariant::fromValue(post);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return post->title.isEmpty() ? post->displaySummary() : post->title;
    return {};
}
