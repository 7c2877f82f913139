#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

// One row of the Movies section: an entry of the discover list, a movie or show
// found by search, a show's season or a season's episode. Rows are told apart
// by identity: the list holds shared records, and an answer for a row finds it
// again by its record.
class QBMovie
{
public:
    using Pointer = std::shared_ptr<QBMovie>;
    using List = QList<Pointer>;

    // The item kinds of the four movies endpoints.
    enum class Kind { Discover, Search, Season, Episode };

    QString tmdbID;
    QString url;
    QString title;
    QString username;
    QString profileImageURL;
    QString posterURL;
    QString airDate;
    QImage posterImage;
    QString year;
    QString director;
    QString postText;
    qint64 seasonsCount = 0;
    qint64 episodesCount = 0;
    qint64 seasonNumber = 0;
    bool isSearchedEpisode = false;

    // A record of a JSON Feed item of the endpoint of `kind`.
    static Pointer movieWithItem(const QVariantMap& item, Kind kind);
    // The records of an answer's "items"; none when the answer is not a JSON
    // object, an empty list when it has no list of items.
    static std::optional<List> moviesFromAnswer(const QVariant& parsed, Kind kind);

    bool hasSeasons() const { return seasonsCount > 0; }
    bool hasEpisodes() const { return episodesCount > 0; }
    QString displayUsername() const;
    QString displayYearDirector() const;
    QString displayYearSeasons() const;
    QString displayEpisodes() const;
    // "<TMDB id>-<season number>", with a text of this record's own in place of an empty id.
    QString episodeKey() const;
    // `url` when it is an http or https address; empty otherwise.
    QString openableURL() const;
};
