#include "timeline/KRPostListModel.h"

#include "timeline/KRPostCell.h"

KRPostListModel::KRPostListModel(QObject* parent) : QAbstractListModel(parent) {}

void KRPostListModel::setPosts(const QList<KRPostRef>& posts)
{
    beginResetModel();
    m_posts = posts;
    endResetModel();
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
    const KRPostRef post = postAt(index.row());
    if (!post || index.parent().isValid())
        return {};
    if (role == KRPostCell::PostRole)
        return QVariant::fromValue(post);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return post->title.isEmpty() ? post->displaySummary() : post->title;
    return {};
}
