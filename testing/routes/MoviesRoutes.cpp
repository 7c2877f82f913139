/*
 * Answers the film and show requests of the local test service from the titles in ServiceState,
 * and fills that state with sample titles. Handlers read the state when a request comes, so titles
 * set after the routes are installed show up too. A client goes from a search to a title's
 * tmdb_id, from there to the seasons, and from a season's number to its episodes; each step
 * answers with a list under "items". Catalogue entries hold "seasons" and these hold "episodes" as
 * nested lists, and the handlers walk that nesting.
 */
#include <QRegularExpression>

#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

const QString kItems = QStringLiteral("items");
const QString kQuillby = QStringLiteral("_quillby");

ScriptedAnswer items(const QVariantList& list)
{
    return ScriptedAnswer::json(QVariantMap{{kItems, list}});
}

// The catalogue entry of a TMDB id; empty when none has it.
QVariantMap titleOf(const ServiceState& state, const QString& tmdbID)
{
    // The first match wins, so of two entries with one id the later is never found. Ids are
    // compared as text.
    for (const QVariantMap& title : state.movieCatalogue) {
        if (title.value(QStringLiteral("tmdb_id")).toString() == tmdbID)
            return title;
    }
    return {};
}

QString postText(const QVariantMap& entry)
{
    // One arg() call fills both places in a single pass; with chained calls a title holding "%2"
    // would be taken for the place of the URL.
    return QStringLiteral("Watching: [%1](%2) 🍿")
        .arg(entry.value(QStringLiteral("title")).toString(), entry.value(QStringLiteral("url")).toString());
}

QVariantMap feedItem(const QVariantMap& entry, const QVariantMap& extra)
{
    // A key the entry lacks gives an invalid variant, not a missing key: sample episodes have no
    // image, yet their items still hold "image".
    return {{QStringLiteral("title"), entry.value(QStringLiteral("title"))},
            {QStringLiteral("url"), entry.value(QStringLiteral("url"))},
            {QStringLiteral("image"), entry.value(QStringLiteral("image"))},
            {kQuillby, extra}};
}

} // namespace

void installMoviesRoutes(LocalService& service)
{
    // GET /movies/discover: what the service's users posted about, newest first.
    service.route(QStringLiteral("GET"), QStringLiteral("/movies/discover"),
                  forAccount([](const RecordedRequest&, ServiceState& state, const QString&) {
                      QVariantList list;
                      // Items go out in their stored order, since nothing here sorts them; whoever
                      // fills movieDiscover has to put the newest first.
                      for (const QVariantMap& item : std::as_const(state.movieDiscover))
                          list << item;
                      return items(list);
                  }));

    // GET /movies/search?q=: catalogue titles holding the text.
    service.route(QStringLiteral("GET"), QStringLiteral("/movies/search"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      const QString q = request.queryValue(QStringLiteral("q"));
                      QVariantList list;
                      for (const QVariantMap& title : std::as_const(state.movieCatalogue)) {
                          // Each title contains the empty string, so a search without text lists
                          // the whole catalogue.
                          if (!title.value(QStringLiteral("title")).toString().contains(q, Qt::CaseInsensitive))
                              continue;
                          const QVariantList seasons = title.value(QStringLiteral("seasons")).toList();
                          QVariantMap extra{{QStringLiteral("year"), title.value(QStringLiteral("year"))},
                                            {QStringLiteral("tmdb_id"), title.value(QStringLiteral("tmdb_id"))},
                                            {QStringLiteral("post_text"), postText(title)}};
                          // Only the presence of seasons tells a show from a film: a film gets its
                          // director, a show the number of its seasons, 2 for Severance.
                          if (seasons.isEmpty())
                              extra.insert(QStringLiteral("director"), title.value(QStringLiteral("director")));
                          else
                              extra.insert(QStringLiteral("seasons_count"), seasons.size());
                          list << feedItem(title, extra);
                      }
                      return items(list);
                  }));

    // GET /movies/discover/<tmdb id>: a show's seasons.
    service.route(QStringLiteral("GET"), QStringLiteral("/movies/discover/[^/]+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      // The path starts with a slash, so section 0 is empty: in
                      // "/movies/discover/95396" section 3 is the id.
                      const QString id = request.path.section(QLatin1Char('/'), 3, 3);
                      QVariantList list;
                      // An unknown id gives an empty map and a film has no seasons; both end in an
                      // empty list rather than an error.
                      for (const QVariant& entry : titleOf(state, id).value(QStringLiteral("seasons")).toList()) {
                          const QVariantMap season = entry.toMap();
                          // Season maps carry no tmdb_id, so the show's id is taken from the path;
                          // a client needs it with season_number to ask for the episodes.
                          list << feedItem(season, {{QStringLiteral("tmdb_id"), id},
                                                    {QStringLiteral("season_number"), season.value(QStringLiteral("season_number"))},
                                                    {QStringLiteral("episode_count"),
                                                     season.value(QStringLiteral("episodes")).toList().size()},
                                                    {QStringLiteral("year"), season.value(QStringLiteral("year"))},
                                                    {QStringLiteral("post_text"), postText(season)}});
                      }
                      return items(list);
                  }));

    // GET /movies/discover/<tmdb id>/seasons/<number>: a season's episodes.
    service.route(QStringLiteral("GET"), QStringLiteral("/movies/discover/[^/]+/seasons/-?\\d+"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString&) {
                      const QString id = request.path.section(QLatin1Char('/'), 3, 3);
                      // In "/movies/discover/95396/seasons/2" section 5 is "2". A number too large
                      // for 64 bits reads as 0, which matches no sample season, as they count from
                      // 1.
                      const qint64 number = request.path.section(QLatin1Char('/'), 5, 5).toLongLong();
                      QVariantList list;
                      for (const QVariant& entry : titleOf(state, id).value(QStringLiteral("seasons")).toList()) {
                          const QVariantMap season = entry.toMap();
                          if (season.value(QStringLiteral("season_number")).toLongLong() != number)
                              continue;
                          for (const QVariant& episode : season.value(QStringLiteral("episodes")).toList()) {
                              const QVariantMap fields = episode.toMap();
                              list << feedItem(fields, {{QStringLiteral("tmdb_id"), id},
                                                        {QStringLiteral("air_date"), fields.value(QStringLiteral("air_date"))},
                                                        {QStringLiteral("post_text"), postText(fields)}});
                          }
                      }
                      return items(list);
                  }));
}

void installSampleMovies(ServiceState& state, const QString& imageBase)
{
    // Without an image base pictures are empty strings; with one, "poster-438631" becomes
    // "/thumbnails/poster-438631.png" after the base.
    const auto picture = [&](const QString& name) {
        return imageBase.isEmpty() ? QString() : QStringLiteral("%1/thumbnails/%2.png").arg(imageBase, name);
    };
    const auto movie = [&](const char* id, const char* title, const char* year, const char* director) {
        return QVariantMap{{QStringLiteral("tmdb_id"), QString::fromLatin1(id)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("year"), QString::fromLatin1(year)},
                           {QStringLiteral("director"), QString::fromUtf8(director)},
                           {QStringLiteral("url"), QStringLiteral("https://www.themoviedb.org/movie/%1").arg(QString::fromLatin1(id))},
                           {QStringLiteral("image"), picture(QStringLiteral("poster-%1").arg(QString::fromLatin1(id)))}};
    };
    const auto episodes = [&](const char* id, int season, int count) {
        QVariantList list;
        // The season serves as the month and 10 plus the episode as the day: episode 3 of season 1
        // airs on "2019-01-13". The fixed 0 before the month suits seasons 1 to 9, and the day
        // fits any month up to episode 18.
        for (int i = 1; i <= count; ++i)
            list << QVariantMap{{QStringLiteral("title"), QStringLiteral("Episode %1").arg(i)},
                                {QStringLiteral("url"), QStringLiteral("https://www.themoviedb.org/tv/%1/season/%2/episode/%3")
                                                            .arg(QString::fromLatin1(id)).arg(season).arg(i)},
                                {QStringLiteral("air_date"), QStringLiteral("2019-0%1-%2").arg(season).arg(10 + i)}};
        return list;
    };
    const auto show = [&](const char* id, const char* title, const char* year, const QList<int>& seasons) {
        // Starts from a film's entry for the fields both kinds share, then drops the director and
        // replaces the film's address with the show's.
        QVariantMap entry = movie(id, title, year, "");
        entry.remove(QStringLiteral("director"));
        entry.insert(QStringLiteral("url"), QStringLiteral("https://www.themoviedb.org/tv/%1").arg(QString::fromLatin1(id)));
        QVariantList list;
        // Each number in seasons is a count of episodes, and its position gives the season: {9,
        // 10} from 2022 makes season 1 with 9 episodes in 2022 and season 2 with 10 in 2023.
        for (int i = 0; i < seasons.size(); ++i)
            list << QVariantMap{{QStringLiteral("season_number"), i + 1},
                                {QStringLiteral("title"), QStringLiteral("Season %1").arg(i + 1)},
                                {QStringLiteral("year"), QString::number(QString::fromLatin1(year).toInt() + i)},
                                {QStringLiteral("url"), QStringLiteral("https://www.themoviedb.org/tv/%1/season/%2")
                                                            .arg(QString::fromLatin1(id)).arg(i + 1)},
                                {QStringLiteral("image"), picture(QStringLiteral("poster-%1-%2").arg(QString::fromLatin1(id)).arg(i + 1))},
                                {QStringLiteral("episodes"), episodes(id, i + 1, seasons.at(i))}};
        entry.insert(QStringLiteral("seasons"), list);
        return entry;
    };
    // Here the url is a user's post, not the title's own page, and the username also names the
    // avatar's picture.
    const auto discovered = [&](const QVariantMap& title, const char* username) {
        const QString name = QString::fromLatin1(username);
        return QVariantMap{{QStringLiteral("title"), title.value(QStringLiteral("title"))},
                           {QStringLiteral("url"), QStringLiteral("https://quillby.example/%1/2026/12/01/watching.html").arg(name)},
                           {QStringLiteral("image"), title.value(QStringLiteral("image"))},
                           {QStringLiteral("authors"),
                            QVariantList{QVariantMap{{QStringLiteral("name"), name},
                                                     {QStringLiteral("avatar"), picture(QStringLiteral("avatar-%1").arg(name))},
                                                     {kQuillby, QVariantMap{{QStringLiteral("username"), name}}}}}}};
    };
    // The lock covers both assignments, since the second reads the catalogue the first has just
    // set. They replace the old lists, so a second call adds no duplicates.
    std::lock_guard guard(state.mutex);
    state.movieCatalogue = {movie("438631", "Dune", "2021", "Denis Villeneuve"),
                            movie("693134", "Dune: Part Two", "2024", "Denis Villeneuve"),
                            show("87108", "Chernobyl", "2019", {5}),
                            show("95396", "Severance", "2022", {9, 10}),
                            movie("496243", "Parasite", "2019", "Bong Joon Ho")};
    // Picks entries by position: 1 is Dune: Part Two, 3 is Severance and 4 is Parasite. Reordering
    // the catalogue changes what is discovered, and at(4) needs at least five entries.
    state.movieDiscover = {discovered(state.movieCatalogue.at(1), "ada"), discovered(state.movieCatalogue.at(3), "lin"),
                           discovered(state.movieCatalogue.at(4), "ada")};
}

} // namespace ServiceRoutes
