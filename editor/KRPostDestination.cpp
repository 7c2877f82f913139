/*
 * Decides which blog a post goes to and holds the lists and ticks that file it there. A bound uid
 * takes precedence over the account's current destination, and the name, video, rename and
 * download code all go by that choice. The downloads read the uid when they are called, so a draft
 * has to be bound before them. Answers come back later and replace the lists, while the ticks are
 * kept apart and survive a new category list. Arriving cross-posting services are only signalled;
 * they are stored once the receiver passes them to setCrosspostServices.
 */
#include "editor/KRPostDestination.h"

#include <QPointer>
#include <QUrl>

#include "platform/Dispatch.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRClient.h"
#include "shell/views/KRBlogsController.h"

KRPostDestination::KRPostDestination(QObject* parent) : QObject(parent) {}

QString KRPostDestination::currentDestinationUID() const
{
    if (!m_boundDestinationUID.isEmpty())
        return m_boundDestinationUID;
    // Read anew on each call, so an unbound post follows the account when its current blog
    // changes.
    const QString current = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    // A null string becomes an empty, non-null one, so the result is never null.
    return current.isNull() ? QStringLiteral("") : current;
}

QString KRPostDestination::currentDestinationName() const
{
    if (m_boundDestinationUID.isEmpty())
        return KRSettings::stringForKey(SettingsKeys::CurrentDestinationName);
    // The cache stands in while this object has no list of its own, so a bound draft can show a
    // name before a fetch has answered.
    const QVariantList destinations =
        m_destinations.isEmpty() ? KRBlogsController::cachedDestinations() : m_destinations;
    for (const QVariant& destination : destinations) {
        const QVariantMap record = destination.toMap();
        if (record.value(QStringLiteral("uid")).toString() == m_boundDestinationUID)
            return record.value(QStringLiteral("name")).toString();
    }
    // With no matching record the uid itself is parsed. One such as "notes" has no host and is
    // returned whole.
    const QString host = QUrl(m_boundDestinationUID).host();
    return host.isEmpty() ? m_boundDestinationUID : host;
}

QString KRPostDestination::blogName() const
{
    if (!KRSettings::hasBrindleBlog() || KRSettings::prefersExternalBlog()) {
        const QString me = KRSettings::stringForKey(SettingsKeys::ExternalMicropubMe);
        return KRSettings::hasMicropubBlog() ? QUrl(me).host()
                                             : QUrl(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint)).host();
    }
    const QString name = currentDestinationName();
    return name.isEmpty() ? KRSettings::stringForKey(SettingsKeys::AccountDefaultSite) : name;
}

bool KRPostDestination::acceptsVideo() const
{
    if (!KRSettings::hasBrindleBlog() || KRSettings::prefersExternalBlog())
        return true;
    // The blog this post goes to decides, not the account's current one.
    const QString uid = currentDestinationUID();
    // Only this object's own list is searched, not the cache. Until it is filled, or when the uid
    // is empty or unknown, the answer is true.
    for (const QVariant& entry : std::as_const(m_destinations)) {
        const QVariantMap destination = entry.toMap();
        if (!uid.isEmpty() && destination.value(QStringLiteral("uid")).toString() == uid)
            return destination.value(QStringLiteral("quillby-audio")).toBool();
    }
    return true;
}

QStringList KRPostDestination::crosspostTitles() const
{
    // Unnamed services are left out, so a position here need not match the one in
    // m_crosspostServices.
    QStringList titles;
    for (const QVariant& service : m_crosspostServices) {
        const QString name = service.toMap().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            titles << name;
    }
    return titles;
}

bool KRPostDestination::setSelected(QStringList& selection, const QString& value, bool selected)
{
    // The change is made on a copy, and comparing the two tells whether anything happened. With
    // "a, b" ticked, ticking "a" again returns false, while unticking it leaves "b" and returns
    // true.
    QStringList updated = selection;
    if (selected) {
        if (!updated.contains(value))
            updated.append(value);
    } else {
        updated.removeAll(value);
    }
    if (updated == selection)
        return false;
    selection = updated;
    return true;
}

bool KRPostDestination::setCategorySelected(const QString& name, bool selected)
{
    return setSelected(m_selectedCategories, name, selected);
}

bool KRPostDestination::setCrosspostSelected(const QString& uid, bool selected)
{
    return setSelected(m_selectedCrosspostUIDs, uid, selected);
}

void KRPostDestination::startInCategory(const QString& name)
{
    // Kept apart from m_categories, because a later download replaces that list.
    // displayedCategories goes on showing this name alone until it is reset, and then the
    // downloaded list appears.
    m_initialCategoryName = name;
    m_categories = {name};
    m_selectedCategories = {name};
}

QStringList KRPostDestination::displayedCategories() const
{
    return m_initialCategoryName.isEmpty() ? m_categories : QStringList{m_initialCategoryName};
}

bool KRPostDestination::renameCategory(const QString& destination, const QString& oldName, const QString& newName)
{
    if (!destination.isEmpty() && destination != currentDestinationUID())
        return false;
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return false;
    bool changed = false;
    // The loop goes over pointers so that the members themselves are edited, not copies. Names are
    // replaced in place, which keeps their order and leaves a ticked category ticked.
    for (QStringList* list : {&m_categories, &m_selectedCategories}) {
        for (QString& name : *list) {
            if (name == oldName) {
                name = newName;
                changed = true;
            }
        }
    }
    // Without this, displayedCategories would go on listing the old name.
    if (m_initialCategoryName == oldName) {
        m_initialCategoryName = newName;
        changed = true;
    }
    return changed;
}

void KRPostDestination::refreshDestinationsFromCache()
{
    const QVariantList cached = KRBlogsController::cachedDestinations();
    if (!cached.isEmpty())
        m_destinations = cached;
}

void KRPostDestination::refreshDestinationsCache()
{
    if (KRSettings::prefersExternalBlog())
        return;
    // The object may be destroyed before the answer comes; the pointer then turns null and the
    // callback stops.
    QPointer<KRPostDestination> self(this);
    KRBlogsController::fetchDestinationsInBackground([self](const QVariantList& destinations) {
        if (!self)
            return;
        // An empty answer keeps the destinations already held, but the signal below is sent either
        // way.
        if (!destinations.isEmpty())
            self->m_destinations = destinations;
        emit self->destinationsChanged();
    });
}

void KRPostDestination::downloadCategories()
{
    if (!KRSettings::hasBrindleBlog() || KRSettings::prefersExternalBlog())
        return;
    QPointer<KRPostDestination> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("category")},
                                {QStringLiteral("mp-destination"), currentDestinationUID()}},
                               [self](const HttpResponse& response) {
                                   const QVariantMap answer = response.parsed.toMap();
                                   // An answer that is no map or lacks the key leaves the list
                                   // alone and sends no signal. An empty "categories" list does
                                   // count, and clears it.
                                   if (response.parsed.typeId() != QMetaType::QVariantMap ||
                                       !answer.contains(QStringLiteral("categories")))
                                       return;
                                   QStringList categories;
                                   for (const QVariant& name : answer.value(QStringLiteral("categories")).toList())
                                       categories << name.toString();
                                   // The list is changed and the signal sent on the main thread,
                                   // where the editor reads them.
                                   Dispatch::main(self, [self, categories] {
                                       self->m_categories = categories;
                                       emit self->categoriesArrived();
                                   });
                               });
}

void KRPostDestination::downloadBlogs()
{
    QPointer<KRPostDestination> self(this);
    KRClient::withPath(QStringLiteral("/micropub"))
        .getWithQueryArguments(
            {{QStringLiteral("q"), QStringLiteral("config")}, {QStringLiteral("mp-destination"), currentDestinationUID()}},
            [self](const HttpResponse& response) {
                if (response.parsed.typeId() != QMetaType::QVariantMap)
                    return;
                const QVariantMap answer = response.parsed.toMap();
                Dispatch::main(self, [self, answer] {
                    const QVariant destinations = answer.value(QStringLiteral("destination"));
                    self->m_destinations = destinations.toList();
                    // Shared with other editors, which pick it up through
                    // refreshDestinationsFromCache or the name lookup.
                    KRBlogsController::saveCachedDestinationsFrom(destinations);
                    // Without this key no signal goes out and the earlier services stay. An empty
                    // list is still passed on.
                    if (answer.contains(QStringLiteral("syndicate-to")))
                        emit self->crosspostServicesArrived(answer.value(QStringLiteral("syndicate-to")).toList());
                });
            });
}

void KRPostDestination::setCrosspostServices(const QVariantList& services, bool selectAll)
{
    // Without selectAll the ticks stay as they were, even for a uid the new list no longer offers.
    m_crosspostServices = services;
    if (!selectAll)
        return;
    // Cleared first, so that a second arrival does not add each uid twice.
    m_selectedCrosspostUIDs.clear();
    for (const QVariant& service : services)
        m_selectedCrosspostUIDs << service.toMap().value(QStringLiteral("uid")).toString();
}
