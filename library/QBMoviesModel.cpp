/*
 * Keeps shows, seasons and episodes in one flat row list, while two hashes remember which shows
 * and seasons are open and which records each opened into. Insertion only adds rows; the hash
 * entry is made through openSeasons() or openEpisodes(). Closing goes the other way: collapseRow()
 * finds the children's rows by record, drops the entries, and then removeRowsOf() takes the rows
 * out. Each change of rows sits between the begin and end calls that keep attached views in step.
 */
#include "library/QBMoviesModel.h"

#include <algorithm>

QBMoviesModel::QBMoviesModel(QObject* parent) : QAbstractListModel(parent)
{
}

// Compares addresses, not contents, so two records with equal titles or ids stay distinct.
int QBMoviesModel::rowOf(const QBMovie* movie) const
{
    for (int row = 0; row < m_movies.size(); ++row) {
        if (m_movies.at(row).get() == movie)
            return row;
    }
    return -1;
}

void QBMoviesModel::setMovies(const QBMovie::List& movies)
{
    beginResetModel();
    m_movies = movies;
    m_openSeasons.clear();
    m_openEpisodes.clear();
    endResetModel();
}

// Asks only whether a key is present, so a row still waiting for its children already counts as
// open.
bool QBMoviesModel::isMovieOpen(const QBMovie& movie) const
{
    if (movie.hasSeasons() && !movie.tmdbID.isEmpty())
        return m_openSeasons.contains(movie.tmdbID);
    if (movie.hasEpisodes())
        return m_openEpisodes.contains(movie.episodeKey());
    return false;
}

// Looks first for the record itself in the opened lists, and only then guesses from the rows
// above. With a show at row 0 and its two seasons at rows 1 and 2, row 2 is found in the show's
// list and gives 0. Row 0 can have no parent, since parents stand above their children.
int QBMoviesModel::parentRowForRow(int row) const
{
    if (row <= 0 || row >= m_movies.size())
        return -1;
    const QBMovie* movie = m_movies.at(row).get();
    const auto lists = [movie](const QBMovie::List& children) {
        return std::any_of(children.cbegin(), children.cend(),
                           [movie](const QBMovie::Pointer& child) { return child.get() == movie; });
    };
    for (auto it = m_openEpisodes.cbegin(); it != m_openEpisodes.cend(); ++it) {
        if (!lists(it.value()))
            continue;
        for (int parent = 0; parent < m_movies.size(); ++parent) {
            if (m_movies.at(parent)->episodeKey() == it.key())
                return parent;
        }
    }
    for (auto it = m_openSeasons.cbegin(); it != m_openSeasons.cend(); ++it) {
        if (!lists(it.value()))
            continue;
        for (int parent = 0; parent < m_movies.size(); ++parent) {
            // The id alone does not decide: a row that carries the same id but has no seasons is
            // passed over.
            if (m_movies.at(parent)->tmdbID == it.key() && m_movies.at(parent)->hasSeasons())
                return parent;
        }
    }
    // No opened list holds the record, so the nearest row above of the fitting kind is taken. A
    // record that is neither a searched episode nor numbered as a season has no parent.
    const bool episode = movie->isSearchedEpisode;
    if (!episode && movie->seasonNumber <= 0)
        return -1;
    for (int parent = row - 1; parent >= 0; --parent) {
        if (episode ? m_movies.at(parent)->hasEpisodes() : m_movies.at(parent)->hasSeasons())
            return parent;
    }
    return -1;
}

bool QBMoviesModel::needsInset() const
{
    return std::any_of(m_movies.cbegin(), m_movies.cend(), [](const QBMovie::Pointer& movie) { return movie->hasSeasons(); });
}

void QBMoviesModel::insertAfter(int row, const QBMovie::List& children)
{
    if (children.isEmpty() || row < 0 || row >= m_movies.size())
        return;
    // The new rows are numbered as they will be afterwards: three children after row 2 become rows
    // 3 to 5. An empty list must not get here, as its last row would come before its first.
    beginInsertRows({}, row + 1, row + int(children.size()));
    for (int i = 0; i < children.size(); ++i)
        m_movies.insert(row + 1 + i, children.at(i));
    endInsertRows();
}

void QBMoviesModel::collapseRow(int row)
{
    if (!isValidRow(row))
        return;
    const QBMovie::Pointer movie = m_movies.at(row);
    QList<int> rows;
    // Row numbers are gathered while the list is still whole; children that are not listed are
    // skipped.
    const auto collect = [&](const QBMovie::List& children) {
        for (const QBMovie::Pointer& child : children) {
            const int at = rowOf(child.get());
            if (at >= 0)
                rows << at;
        }
    };
    if (movie->hasSeasons() && m_openSeasons.contains(movie->tmdbID)) {
        // Open seasons close along with their show, otherwise their episodes would stay behind
        // without a parent.
        for (const QBMovie::Pointer& season : m_openSeasons.value(movie->tmdbID)) {
            const QString key = season->episodeKey();
            if (m_openEpisodes.contains(key)) {
                collect(m_openEpisodes.value(key));
                m_openEpisodes.remove(key);
            }
            collect({season});
        }
        m_openSeasons.remove(movie->tmdbID);
    }
    const QString key = movie->episodeKey();
    if (m_openEpisodes.contains(key)) {
        collect(m_openEpisodes.value(key));
        m_openEpisodes.remove(key);
    }
    removeRowsOf(rows);
    // The row's own open state has changed too, so it is redrawn.
    movieDidChange(rowOf(movie.get()));
}

// Removing from the bottom keeps the smaller row numbers valid. For rows 2, 3, 4 and 7, row 7 goes
// first, then 2 to 4 as one run. Duplicates are dropped after sorting, because std::unique only
// sees neighbours.
void QBMoviesModel::removeRowsOf(QList<int> rows)
{
    // From the bottom, one run of neighbouring rows at a time.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    while (!rows.isEmpty()) {
        const int last = rows.takeLast();
        int first = last;
        while (!rows.isEmpty() && rows.last() == first - 1)
            first = rows.takeLast();
        beginRemoveRows({}, first, last);
        m_movies.remove(first, last - first + 1);
        endRemoveRows();
    }
}

void QBMoviesModel::movieDidChange(int row)
{
    if (!isValidRow(row))
        return;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

int QBMoviesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_movies.size());
}

QVariant QBMoviesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const QBMovie& movie = *m_movies.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return movie.title;
    case Qt::ToolTipRole:
        return movie.url;
    default:
        return {};
    }
}
