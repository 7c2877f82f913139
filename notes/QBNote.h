#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

// One note. Its text is plain text everywhere in the program; it is encrypted
// only in what goes to the service. The notes key is never part of the record:
// the operations that need it take its hexadecimal digits as an argument.
class QBNote
{
public:
    // Absent until the service answered the note's first send.
    std::optional<qint64> noteID;
    std::optional<qint64> notebookID;
    QString text;
    // Absent (null) when not given.
    QString sharedURL;
    bool isEncrypted = false;
    bool isShared = false;
    // One-shot requests carried by the next send.
    bool isSharing = false;
    bool isUnsharing = false;
    QString attachedBookISBN;
    QString attachedBookTitle;
    // Invalid when not given.
    QDateTime createdAt;
    QDateTime updatedAt;
    // The service's cipher text did not open under the key: `text` holds that
    // cipher text unchanged, so that nothing sends or stores it as the note's text.
    bool isUndecryptable = false;
    // Tells a note made here apart from others while the service has not given
    // it an id yet; 0 for notes read from the service or the cache.
    quint64 localID = 0;

    // Whether two records stand for the same note: by id when both have one,
    // else by the identity of a note made here.
    bool isSameNote(const QBNote& other) const;
    // A fresh identity for a note made here.
    static quint64 makeLocalID();
    // A note id as the service writes it: a number, or its decimal text.
    static std::optional<qint64> idFromValue(const QVariant& value);

    // The key text with surrounding white space trimmed and a leading "qkey"
    // removed; "qkey" anywhere else stays.
    static QString cleanKey(const QString& text);
    // Whether `hexKey` is an AES key: 32, 48 or 64 hexadecimal digits.
    static bool isValidKey(const QString& hexKey);
    // "qkey" followed by the digits of a valid key text (with or without the
    // prefix), as the keychain keeps it; nothing for any other text.
    static std::optional<QString> storedKeyText(const QString& text);

    // Hexadecimal digits read two at a time; an odd last digit is ignored and a
    // pair stops at its first non-digit (so "0g" is 0).
    static QByteArray dataFromHexString(const QString& hex);
    // Base64 of nonce, ciphertext and tag; nothing when the key is not an AES key.
    static std::optional<QString> encryptText(const QString& text, const QString& hexKey);
    // The plain text ("" for an empty cipher text); nothing when it does not open.
    static std::optional<QString> decryptText(const QString& cipherText, const QString& hexKey);
    // At least 31 characters, none of the first 30 a space.
    static bool isProbablyEncrypted(const QString& text);
    // Whether the text is what encryptText() makes: strict Base64 of at least a
    // nonce and a tag (28 bytes).
    static bool isCipherText(const QString& text);
    // A note from one item of the service's notes feed.
    static QBNote noteWithDictionary(const QVariantMap& item, std::optional<qint64> notebookID,
                                     const QString& secretKey);
    // Whether the keychain holds a notes key (after a miss, asks again only 30 s later).
    static bool hasSecretKey();
};
