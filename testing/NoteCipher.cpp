/*
 * Encrypts text to a Base64 string and back with OpenSSL's AES-GCM. Both directions turn the
 * hexadecimal key into bytes first, and the key's length selects the AES variant. The sealed bytes
 * are nonce, ciphertext and tag in that order, so seal() and open() must agree on the two length
 * constants. Any failing step gives nullopt rather than partial output.
 */
#include "testing/NoteCipher.h"

#include <cctype>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>

namespace {

constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* cipherForKey(const QByteArray& key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

std::optional<QByteArray> keyBytes(const QString& hexKey)
{
    // A character outside Latin-1 becomes "?" here and is refused below. The check is needed
    // because fromHex() skips characters that are not hexadecimal digits instead of failing.
    const QByteArray digits = hexKey.toLatin1();
    for (const char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QByteArray key = QByteArray::fromHex(digits);
    if (!cipherForKey(key))
        return std::nullopt;
    return key;
}

} // namespace

namespace NoteCipher {

std::optional<QString> seal(const QString& text, const QString& hexKey)
{
    const std::optional<QByteArray> key = keyBytes(hexKey);
    if (!key)
        return std::nullopt;
    const QByteArray plain = text.toUtf8();
    // GCM ciphertext is as long as the plaintext, so the size is known beforehand: 5 bytes of text
    // give 12 + 5 + 16 = 33 bytes, or 44 Base64 characters.
    QByteArray out(kNonceLength + plain.size() + kTagLength, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    // A fresh nonce for each call, written straight into the front of the output; GCM breaks down
    // when a nonce repeats under one key. Sealing the same text twice therefore gives different
    // results.
    if (RAND_bytes(bytes, kNonceLength) != 1)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag exists only after the final step, so it is fetched last. That step adds no bytes in
    // GCM, which leaves the tag's place directly behind the ciphertext.
    if (!context || EVP_EncryptInit_ex(context.get(), cipherForKey(*key), nullptr,
                                       reinterpret_cast<const unsigned char*>(key->constData()), bytes) != 1
        || EVP_EncryptUpdate(context.get(), bytes + kNonceLength, &length,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), bytes + kNonceLength + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                               bytes + kNonceLength + plain.size()) != 1)
        return std::nullopt;
    return QString::fromLatin1(out.toBase64());
}

std::optional<QString> open(const QString& cipherText, const QString& hexKey)
{
    const std::optional<QByteArray> key = keyBytes(hexKey);
    if (!key)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(cipherText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Exactly 28 bytes is allowed: that is a sealed empty text.
    if (!decoded || decoded.decoded.size() < kNonceLength + kTagLength)
        return std::nullopt;
    const QByteArray& data = decoded.decoded;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const int cipherLength = int(data.size()) - kNonceLength - kTagLength;
    QByteArray plain(cipherLength, Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    QByteArray tag = data.right(kTagLength);
    // The expected tag must be set before the final step, which compares it. The update already
    // writes plaintext, but it is returned only once that comparison succeeds.
    if (!context || EVP_DecryptInit_ex(context.get(), cipherForKey(*key), nullptr,
                                       reinterpret_cast<const unsigned char*>(key->constData()), bytes) != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                             bytes + kNonceLength, cipherLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &length) != 1)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace NoteCipher
