#pragma once

#include <optional>

#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// A signed-in account. Two accounts are the same account when their usernames
// are equal (case-sensitive).
class KRAccount
{
public:
    KRAccount() = default;
    explicit KRAccount(const QString& username) : m_username(username) {}

    QString username() const { return m_username; }
    void setUsername(const QString& username) { m_username = username; }

    bool operator==(const KRAccount& other) const { return m_username == other.m_username; }

    // The account information that passes the check of a "/account/verify" answer.
    static std::optional<QVariantMap> accountInfoFromVerificationResponse(const QVariant& response);

    // A username that may become part of a file name, a path or a page script:
    // letters, digits, "_", "-" and "." only, not empty, and not "." or "..".
    static bool isSafeUsername(const QString& username);

    // The program's folders, created (with their parents) on every call.
    static QString notesFolder();
    static QString backupsFolder();
    static QString logsFolder();
    static QString cachedProfileFolder();

    // "<username>.tif" in cachedProfileFolder(); empty for a username that is not safe.
    QString cachedProfileFile() const;
    QImage cachedProfileImage() const;
    void saveProfileImage(const QImage& image) const;
    // ServiceBaseURL + "/<username>/avatar.jpg"; empty for an empty username.
    QString profileImageURL() const;

    // Deletes the accounts' avatar files ("tif" files in cachedProfileFolder()).
    static void clearCache();

private:
    QString m_username;
};
