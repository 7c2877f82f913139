#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// Seals and opens note text with AES-GCM: a 12-byte nonce, no additional data,
// a 16-byte tag. The key's length picks AES-128, AES-192 or AES-256; any other
// length fails. Failures print one line without the key or the text.
class QBNoteCrypto
{
public:
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;

    // The UTF-8 text sealed under a fresh random nonce: nonce, ciphertext, tag.
    std::optional<QByteArray> encryptWithPlaintext(const QString& text, const QByteArray& key) const;
    // The opened text; nothing when the tag does not verify, a size is wrong or
    // the opened bytes are not UTF-8.
    std::optional<QString> decryptWithEncryptedData(const QByteArray& ciphertext, const QByteArray& iv,
                                                    const QByteArray& tag, const QByteArray& key) const;

    // The byte-level cipher. `nonce` must never repeat under one key: only the
    // sealing above, which draws it at random, and published test vectors give one.
    // The result is the ciphertext followed by the tag.
    static std::optional<QByteArray> sealBytes(const QByteArray& plain, const QByteArray& key,
                                               const QByteArray& nonce, QString* error = nullptr);
    static std::optional<QByteArray> openBytes(const QByteArray& ciphertext, const QByteArray& iv,
                                               const QByteArray& tag, const QByteArray& key,
                                               QString* error = nullptr);

    // The note cipher's own form, nonce, ciphertext and tag in one buffer, without
    // copying the parts apart. Opening logs its failure as the method above does.
    static std::optional<QByteArray> sealCombined(const QString& text, const QByteArray& key, QString* error);
    static std::optional<QString> openCombined(const QByteArray& combined, const QByteArray& key);
};
