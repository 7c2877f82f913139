#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// The usernames offered when the user types "@" and the start of a name: one list
// for the whole installation, in the order the names were first added, kept in
// the settings and never pruned.
class KRAutoCompleteCache
{
public:
    KRAutoCompleteCache() = delete;

    static QStringList allAutoCompleteStrings();
    static void setAutoCompleteStrings(const QStringList& strings);
    // Adds a username (a leading "@" is dropped) unless the list has it already
    // (compared with case).
    static void addAutoCompleteString(const QString& username);
    // The same for many names, stored once.
    static void addAutoCompleteStrings(const QStringList& usernames);
    // Calls `completion` at once with the stored names that start with `partial`
    // (a leading "@" dropped), ignoring case, in stored order; a name equal to
    // `partial` is left out, and an empty `partial` finds nothing.
    static void findAutoCompleteFor(const QString& partial, const std::function<void(const QStringList&)>& completion);
};
