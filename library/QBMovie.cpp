/*
 * Turns parsed JSON Feed answers into shared movie records and builds the texts their rows show.
 * An answer goes through moviesFromAnswer, which hands its items to movieWithItem, and the kind
 * decides which fields are filled. Fields that are left alone stay empty or zero, and other code
 * reads those blanks to tell what a row is.
 */
#include "library/QBMovie.h"

#include <QUrl>

#include "platform/VariantKinds.h"

namespace {

// A missing key, a null, a boolean, a list or a map gives an empty string, so callers need no
// separate test for a missing key.
QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    // Ids and years may come as numbers.
    if (VariantKinds::isNumber(value) && value.typeId() != QMetaType::Bool)
        return VariantKinds::numberText(value);
    return QString();
}

// Text must be a whole number once trimmed: " 12 " gives 12 and "12a" gives 0. Plain numbers lose
// their fraction, so 3.7 gives 3.
qint64 integerOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().toLongLong();
    if (!VariantKinds::isNumber(value))
        return 0;
    const double number = value.toDouble();
    // A qint64 ends near 9.22e18 and casting a double beyond it is undefined. NaN fails both
    // comparisons and gives 0 too.
    return number > -9.0e18 && number < 9.0e18 ? qint64(number) : 0;
}

} // namespace

QBMovie::Pointer QBMovie::movieWithItem(const QVariantMap& item, Kind kind)
{
    auto movie = std::make_shared<QBMovie>();
    movie->posterURL = textOf(item.value(QStringLiteral("image")));
    movie->url = textOf(item.value(QStringLiteral("url")));
    movie->title = textOf(item.value(QStringLiteral("title")));
    const QVariant extra = item.value(QStringLiteral("_quillby"));
    const QVariantMap fields = extra.toMap();
    switch (kind) {
    case Kind::Discover: {
        // Each step copes with absence: value(0) of an empty list is an invalid variant, whose map
        // is empty, so an item without authors leaves both fields blank.
        const QVariantMap author = item.value(QStringLiteral("authors")).toList().value(0).toMap();
        movie->profileImageURL = textOf(author.value(QStringLiteral("avatar")));
        movie->username = textOf(author.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("username")));
        break;
    }
    case Kind::Search:
        movie->year = textOf(fields.value(QStringLiteral("year")));
        movie->director = textOf(fields.value(QStringLiteral("director")));
        movie->seasonsCount = integerOf(fields.value(QStringLiteral("seasons_count")));
        movie->tmdbID = textOf(fields.value(QStringLiteral("tmdb_id")));
        movie->postText = textOf(fields.value(QStringLiteral("post_text")));
        break;
    case Kind::Season:
        if (extra.typeId() == QMetaType::QVariantMap) {
            movie->tmdbID = textOf(fields.value(QStringLiteral("tmdb_id")));
            movie->episodesCount = integerOf(fields.value(QStringLiteral("episode_count")));
            movie->year = textOf(fields.value(QStringLiteral("year")));
            movie->seasonNumber = integerOf(fields.value(QStringLiteral("season_number")));
            movie->postText = textOf(fields.value(QStringLiteral("post_text")));
        }
        break;
    case Kind::Episode:
        // Set before the extension is looked at, so an episode without one is still laid out as an
        // episode.
        movie->isSearchedEpisode = true;
        if (extra.typeId() == QMetaType::QVariantMap) {
            movie->tmdbID = textOf(fields.value(QStringLiteral("tmdb_id")));
            movie->airDate = textOf(fields.value(QStringLiteral("air_date")));
            movie->postText = textOf(fields.value(QStringLiteral("post_text")));
        }
        break;
    }
    return movie;
}

std::optional<QBMovie::List> QBMovie::moviesFromAnswer(const QVariant& parsed, Kind kind)
{
    // Kept apart from an empty list so that a caller can tell a failed answer from one that found
    // nothing.
    if (parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    List movies;
    for (const QVariant& item : parsed.toMap().value(QStringLiteral("items")).toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            movies.append(movieWithItem(item.toMap(), kind));
    }
    return movies;
}

QString QBMovie::displayUsername() const
{
    QString text = QStringLiteral("@") + username;
    const QString host = url.isEmpty() ? QString() : QUrl(url).host();
    if (!host.isEmpty())
        text += QStringLiteral(" • ") + host;
    return text;
}

QString QBMovie::displayYearDirector() const
{
    // Without a director the year stands alone.
    if (director.isEmpty())
        return year;
    // One call fills both places in a single pass, so a "%2" inside the year is not replaced by
    // the director.
    return QStringLiteral("%1 • Directed by %2").arg(year, director);
}

QString QBMovie::displayYearSeasons() const
{
    if (seasonsCount == 1)
        return QStringLiteral("%1 • 1 season").arg(year);
    return QStringLiteral("%1 • %2 seasons").arg(year).arg(seasonsCount);
}

QString QBMovie::displayEpisodes() const
{
    return episodesCount == 1 ? QStringLiteral("1 episode") : QStringLiteral("%1 episodes").arg(episodesCount);
}

QString QBMovie::episodeKey() const
{
    // The record's address in hex stands in for the id. Records are shared and not moved, so the
    // key stays the same while the record lives. With id "603" and season 2 the key is "603-2".
    const QString id = tmdbID.isEmpty() ? QStringLiteral("record-%1").arg(quintptr(this), 0, 16) : tmdbID;
    return QStringLiteral("%1-%2").arg(id).arg(seasonNumber);
}

QString QBMovie::openableURL() const
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // The text is returned as it came, not as QUrl would write it.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty() ? url
                                                                                                            : QString();
}
