/*
 * Answers the Micropub requests about an account's categories: the channel request that creates,
 * renames or deletes one, and the query that lists them. An account's names are an ordered list in
 * state.categories; their ids sit apart in state.categoryUIDs and are handed out by categoryUID
 * when first asked for. A category's address is built from its id, so nameAtURL finds a category
 * by building the addresses again and comparing them. A rename or delete has to change both
 * stores, and a rename the blog's posts as well.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

namespace {

ScriptedAnswer invalidCategory(const QString& description)
{
    return ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                            {QStringLiteral("error_description"), description}},
                                400);
}

// The address carries the id and not the name, so a rename leaves it as it was. The host is the
// one the client asked for, so nameAtURL finds an address only when it was given out under the
// same Host header.
QString categoryURL(const RecordedRequest& request, qint64 uid)
{
    return QStringLiteral("http://%1/categories/%2").arg(QString::fromUtf8(request.header("host"))).arg(uid);
}

// The posts of the blog filed under `name`.
int postsCount(const ServiceState& state, const QString& name)
{
    int count = 0;
    for (const QVariantMap& item : state.blogPosts) {
        const QVariantList categories =
            item.value(QStringLiteral("properties")).toMap().value(QStringLiteral("category")).toList();
        // contains() adds 0 or 1, so a post that holds the name twice counts once. The match is
        // exact, case included.
        count += categories.contains(name);
    }
    return count;
}

// A category as the service describes it. The count comes in each of the forms
// the service has used, by turns, so that every one of them is read.
QVariantMap categoryObject(const RecordedRequest& request, const ServiceState& state, const QString& name, qint64 uid)
{
    const int count = postsCount(state, name);
    QVariantMap object{{QStringLiteral("name"), name},
                       {QStringLiteral("uid"), uid},
                       {QStringLiteral("url"), categoryURL(request, uid)}};
    // The remainder picks the form. With 4 posts, id 6 gives a "count" of 4, id 7 gives a null
    // "count" with "posts_count" as the text "4", and id 8 gives only a "post_count" of 4 inside
    // "_quillby".
    switch (uid % 3) {
    case 0:
        object.insert(QStringLiteral("count"), count);
        break;
    case 1:
        object.insert(QStringLiteral("count"), QVariant::fromValue(nullptr));
        object.insert(QStringLiteral("posts_count"), QString::number(count));
        break;
    default:
        object.insert(QStringLiteral("_quillby"), QVariantMap{{QStringLiteral("post_count"), count}});
        break;
    }
    return object;
}

// The name of the account's category at `url`; null when there is none.
QString nameAtURL(const RecordedRequest& request, ServiceState& state, const QString& username, const QString& url)
{
    // Asking for an id may hand out a new one, which is why state is not const here.
    for (const QString& name : state.categories.value(username)) {
        if (categoryURL(request, categoryUID(state, username, name)) == url)
            return name;
    }
    return QString();
}

} // namespace

// Looks the name up among the account's ids, or gives it the next number from the counter and
// remembers it, so later calls return the same id. It does not check that the name is in
// state.categories; the callers here pass names from that list.
qint64 categoryUID(ServiceState& state, const QString& username, const QString& name)
{
    QMap<QString, qint64>& uids = state.categoryUIDs[username];
    auto found = uids.constFind(name);
    if (found != uids.constEnd())
        return *found;
    const qint64 uid = state.nextCategoryID++;
    uids.insert(name, uid);
    return uid;
}

// Walks the account's listed names and compares their ids, handing out missing ones on the way. A
// null string means that no listed category has the id.
QString categoryNameForUID(ServiceState& state, const QString& username, qint64 uid)
{
    for (const QString& name : state.categories.value(username)) {
        if (categoryUID(state, username, name) == uid)
            return name;
    }
    return QString();
}

ScriptedAnswer categoriesChannelAnswer(const RecordedRequest& request, ServiceState& state, const QString& username)
{
    const QString action = request.formValue(QStringLiteral("action"));
    const QString name = request.formValue(QStringLiteral("name")).trimmed();
    // A reference into state, so the changes below are stored at once. An account without an entry
    // gets an empty list.
    QStringList& names = state.categories[username];
    if (action.isEmpty()) {
        if (name.isEmpty())
            return invalidCategory(QStringLiteral("A category needs a name."));
        if (names.contains(name, Qt::CaseInsensitive))
            return invalidCategory(QStringLiteral("There is already a category with this name."));
        names << name;
        return ScriptedAnswer::json(categoryObject(request, state, name, categoryUID(state, username, name)));
    }
    const QString url = request.formValue(QStringLiteral("url"));
    const QString current = nameAtURL(request, state, username, url);
    if (current.isNull())
        return invalidCategory(QStringLiteral("The category could not be found."));
    // Read before the entry is removed below, because a rename carries this id over to the new
    // name.
    const qint64 uid = categoryUID(state, username, current);
    if (action == QLatin1String("delete")) {
        names.removeAll(current);
        // If the id stayed, a category made again under the same name would come back with the old
        // address.
        state.categoryUIDs[username].remove(current);
        return ScriptedAnswer::text(QByteArray(), "text/plain", 204);
    }
    if (action != QLatin1String("update"))
        return invalidCategory(QStringLiteral("This action is not supported."));
    if (name.isEmpty())
        return invalidCategory(QStringLiteral("A category needs a name."));
    names[names.indexOf(current)] = name;
    // Removing comes before inserting: when the new name equals the current one, the other order
    // would lose the id.
    state.categoryUIDs[username].remove(current);
    state.categoryUIDs[username].insert(name, uid);
    // The blog's posts follow the new name.
    for (QVariantMap& item : state.blogPosts) {
        QVariantMap properties = item.value(QStringLiteral("properties")).toMap();
        QVariantList categories = properties.value(QStringLiteral("category")).toList();
        if (!categories.contains(current))
            continue;
        categories.replace(categories.indexOf(current), name);
        // Both categories and properties are copies, so each is written back into the map that
        // holds it.
        properties.insert(QStringLiteral("category"), categories);
        item.insert(QStringLiteral("properties"), properties);
    }
    return ScriptedAnswer::json(categoryObject(request, state, name, uid));
}

void installCategoriesRoutes(LocalService& service)
{
    // GET /micropub?q=category&mp-destination=: the blog's categories, as names
    // ("categories", for the editor) and as records with their ids, addresses and
    // counts ("quillby-categories"), from the same list.
    service.route(QStringLiteral("GET"), QStringLiteral("/micropub"), QStringLiteral("q"), QStringLiteral("category"),
                  forAccount([](const RecordedRequest& request, ServiceState& state, const QString& username) {
                      const QStringList names = state.categories.value(username);
                      QVariantList records;
                      for (const QString& name : names)
                          records << categoryObject(request, state, name, categoryUID(state, username, name));
                      return ScriptedAnswer::json(QVariantMap{{QStringLiteral("categories"), names},
                                                              {QStringLiteral("quillby-categories"), records}});
                  }));
}

} // namespace ServiceRoutes
