#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include "library/QBMovie.h"

// The rows of the Movies section as one flat list, with the outline over it: an
// open show's seasons follow it, an open season's episodes follow that season.
// `openSeasons` maps a show's TMDB id, `openEpisodes` a season's episode key, to
// the rows it opened into; an empty list means they are being fetched, and any
// entry means the row is open.
class QBMoviesModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int MovieRole = Qt::UserRole + 1;

    explicit QBMoviesModel(QObject* parent = nullptr);

    const QBMovie::List& movies() const { return m_movies; }
    QBMovie::Pointer movieAt(int row) const { return m_movies.value(row); }
    bool isValidRow(int row) const { return row >= 0 && row < m_movies.size(); }
    // The row of this very record; -1 when it is not listed.
    int rowOf(const QBMovie* movie) const;
    // A new list: everything open is closed.
    void setMovies(const QBMovie::List& movies);

    QHash<QString, QBMovie::List>& openSeasons() { return m_openSeasons; }
    QHash<QString, QBMovie::List>& openEpisodes() { return m_openEpisodes; }
    bool isMovieOpen(const QBMovie& movie) const;
    // The show of a season, the season of an episode; -1 for none.
    int parentRowForRow(int row) const;
    // Whether any listed record is a show: then every movie row is indented.
    bool needsInset() const;

    void insertAfter(int row, const QBMovie::List& children);
    // Closes a show (with its open seasons) or a season: their rows go, and their entries.
    void collapseRow(int row);
    // Asks the view to draw a row again.
    void movieDidChange(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void removeRowsOf(QList<int> rows);

    QBMovie::List m_movies;
    QHash<QString, QBMovie::List> m_openSeasons;
    QHash<QString, QBMovie::List> m_openEpisodes;
};
