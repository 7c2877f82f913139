#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "shell/accounts/KRAccount.h"

// The program's settings and the list of signed-in accounts, over the user
// defaults. Global keys live under their own names; a per-account key of an
// account lives under "<username>_<key>". The operations without an account
// apply to the current account; without any account, reads give nothing and
// writes are dropped.
class KRSettings
{
public:
    KRSettings() = delete;

    static QList<KRAccount> accounts();
    static std::optional<KRAccount> defaultAccount();
    static void addAccount(const KRAccount& account);
    static void removeAccount(const KRAccount& account);

    static bool boolForKey(const QString& key);
    static bool boolForKey(const QString& key, const KRAccount& account);
    static void setBool(bool value, const QString& key);
    static void setBool(bool value, const QString& key, const KRAccount& account);
    // A stored number reads as its decimal text; other kinds and absent keys read as a null text.
    static QString stringForKey(const QString& key);
    static QString stringForKey(const QString& key, const KRAccount& account);
    // Stores any value unchanged; an invalid or null value removes the key.
    static void setString(const QVariant& value, const QString& key);
    static void setString(const QVariant& value, const QString& key, const KRAccount& account);
    static void removeObjectForKey(const QString& key);
    static void removeObjectForKey(const QString& key, const KRAccount& account);
    // The stored value of a per-account key, whatever its kind.
    static QVariant objectForKey(const QString& key, const KRAccount& account);

    static bool hasBrindleBlog();
    static bool hasMicropubBlog();
    static bool prefersExternalBlog();
    static bool isUsingQuillby();
    static bool isPremium();

    static void migrateSettings();

    static void addTemporaryFolder(const QString& path);
    static void removeTemporaryFolder(const QString& path);
    static void cleanupTemporaryFolders();
    // Whether cleanupTemporaryFolders() may delete `path`: a direct child of the
    // temporary folder whose name starts with "Quillby-", reached without links.
    static bool isDeletableTemporaryFolder(const QString& path);

    static QVariantMap networkingArgsForDestination();

    // "<username>_<key>"
    static QString accountKey(const QString& key, const KRAccount& account);
};
