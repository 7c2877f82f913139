/*
 * Keeps the names in the user defaults and reads them afresh for each operation, with no copy in
 * memory. Adding reads the list, appends what is new and writes back only if something changed;
 * searching filters the same list in order.
 */
#include "shell/accounts/KRAutoCompleteCache.h"

#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"

namespace {

// Drops one "@" at most: "@@ann" becomes "@ann".
QString withoutAt(const QString& text)
{
    return text.startsWith(QLatin1Char('@')) ? text.mid(1) : text;
}

} // namespace

QStringList KRAutoCompleteCache::allAutoCompleteStrings()
{
    QStringList strings;
    for (const QVariant& value : UserDefaults::standard().arrayForKey(SettingsKeys::AutoCompleteCache))
        strings << value.toString();
    return strings;
}

void KRAutoCompleteCache::setAutoCompleteStrings(const QStringList& strings)
{
    QVariantList list;
    list.reserve(strings.size());
    for (const QString& s : strings)
        list << s;
    UserDefaults::standard().setObject(list, SettingsKeys::AutoCompleteCache);
}

void KRAutoCompleteCache::addAutoCompleteString(const QString& username)
{
    addAutoCompleteStrings({username});
}

void KRAutoCompleteCache::addAutoCompleteStrings(const QStringList& usernames)
{
    QStringList strings = allAutoCompleteStrings();
    bool added = false;
    for (const QString& username : usernames) {
        const QString name = withoutAt(username);
        // The list grows during the loop, so a name given twice in one call is added once: with
        // "Ann" stored, "@ann" and "ann" append a single "ann".
        if (!strings.contains(name, Qt::CaseSensitive)) {
            strings << name;
            added = true;
        }
    }
    if (added)
        setAutoCompleteStrings(strings);
}

void KRAutoCompleteCache::findAutoCompleteFor(const QString& partial,
                                              const std::function<void(const QStringList&)>& completion)
{
    const QString typed = withoutAt(partial).toLower();
    QStringList matches;
    if (!typed.isEmpty()) {
        for (const QString& name : allAutoCompleteStrings()) {
            const QString lower = name.toLower();
            // Typing "@an" against "Ann", "an" and "Dan" offers "Ann" alone.
            if (lower.startsWith(typed) && lower != typed)
                matches << name;
        }
    }
    if (completion)
        completion(matches);
}
