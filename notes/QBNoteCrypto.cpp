/*
 * Seals and opens note text with AES-GCM through OpenSSL, the key's length choosing the cipher.
 * The combined form is one array of nonce, ciphertext and tag: sealCombined() makes it with a
 * fresh random nonce and openCombined() takes it apart by position, while sealBytes() and
 * openBytes() work on separate pieces. All four end in seal() or open(), which borrow a context
 * kept per thread. The reason for a failure travels up through an error pointer, and the outermost
 * methods log it and return nothing.
 */
#include "notes/QBNoteCrypto.h"

#include <cerrno>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <QDebug>
#include <QStringDecoder>

namespace {

// Fetched once: looking the cipher up for every note costs more than sealing it.
const EVP_CIPHER* cipherForKeyLength(qsizetype length)
{
    // Set on the first call, which C++ guarantees happens once even with several threads, and kept
    // until the program ends, so the contexts can hold on to these pointers.
    static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-GCM", nullptr);
    static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // The length is in bytes: a key text of 32 digits arrives as 16 bytes and selects AES-128.
    switch (length) {
    case 16:
        return aes128;
    case 24:
        return aes192;
    case 32:
        return aes256;
    default:
        return nullptr;
    }
}

QString openSslError(const char* what)
{
    // Takes the oldest error of this thread's queue and drops the rest, which would otherwise turn
    // up in the message of a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(what);
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return QStringLiteral("%1 (%2)").arg(QString::fromLatin1(what), QString::fromLatin1(buffer));
}

// One context per thread and direction, kept with the key it was set up for:
// a note under the same key as the one before only takes a new nonce, which
// spares the key schedule and the context for every note of a page.
class KeyedContext
{
public:
    ~KeyedContext()
    {
        // forget() still resets the context, so it has to run before the context is freed.
        forget();
        EVP_CIPHER_CTX_free(m_ctx);
    }

    // The context ready for `key` and `nonce`, or null.
    EVP_CIPHER_CTX* prepare(bool encrypt, const EVP_CIPHER* cipher, const QByteArray& key, const uchar* nonce)
    {
        if (!m_ctx)
            return nullptr;
        const auto init = encrypt ? EVP_EncryptInit_ex2 : EVP_DecryptInit_ex2;
        const bool sameKey = m_cipher == cipher && m_key == key;
        if (!sameKey) {
            forget();
            if (init(m_ctx, cipher, reinterpret_cast<const uchar*>(key.constData()), nonce, nullptr) != 1)
                return nullptr;
            // Recorded only after the setup succeeded; otherwise the next call would take a
            // half-made context for one that already has this key.
            m_cipher = cipher;
            m_key = key;
            return m_ctx;
        }
        // Null for cipher and key keeps both as they are; only the nonce is replaced, and a new
        // message begins.
        if (init(m_ctx, nullptr, nullptr, nonce, nullptr) != 1) {
            forget();
            return nullptr;
        }
        return m_ctx;
    }

    // After a failure the context starts afresh next time.
    void forget()
    {
        if (!m_key.isEmpty())
            OPENSSL_cleanse(m_key.data(), size_t(m_key.size()));
        m_key.clear();
        // Callers pass a real cipher, so null here makes the next prepare() take the path of a new
        // key.
        m_cipher = nullptr;
        if (m_ctx)
            EVP_CIPHER_CTX_reset(m_ctx);
    }

private:
    EVP_CIPHER_CTX* m_ctx = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* m_cipher = nullptr;
    QByteArray m_key;
};

// EVP wants a pointer also for empty input.
const unsigned char kNothing = 0;

KeyedContext& sealingContext()
{
    // An OpenSSL context must not be used by two threads at once; each thread gets its own,
    // destroyed when the thread ends. Opening has a separate one, so a thread that alternates
    // between the two directions keeps both set up.
    static thread_local KeyedContext context;
    return context;
}

KeyedContext& openingContext()
{
    static thread_local KeyedContext context;
    return context;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString keySizeError(qsizetype length)
{
    return QStringLiteral("invalid key size: %1 bytes (AES needs 16, 24 or 32)").arg(length);
}

bool randomBytes(unsigned char* buffer, size_t length)
{
    size_t filled = 0;
    while (filled < length) {
        // The call may deliver fewer bytes than asked for or be interrupted by a signal. If 5 of
        // 12 bytes came, the next round asks for 7 more behind them.
        const ssize_t n = getrandom(buffer + filled, length - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += size_t(n);
    }
    return true;
}

// Seals `size` bytes at `plain` into `out`: the ciphertext, then the tag.
bool seal(const uchar* plain, qsizetype size, const QByteArray& key, const uchar* nonce, uchar* out, QString* error)
{
    // `out` must have room for the text and the tag, as only bare pointers arrive here.
    const EVP_CIPHER* cipher = cipherForKeyLength(key.size());
    if (!cipher) {
        setError(error, keySizeError(key.size()));
        return false;
    }
    KeyedContext& context = sealingContext();
    EVP_CIPHER_CTX* ctx = context.prepare(true, cipher, key, nonce);
    int written = 0;
    int finalWritten = 0;
    // The steps must run in this order, since the tag exists only after the final call. GCM
    // ciphertext is as long as the text, and the length check confirms it, so the tag belongs at
    // out + size.
    if (!ctx || EVP_EncryptUpdate(ctx, out, &written, size ? plain : &kNothing, int(size)) != 1
        || EVP_EncryptFinal_ex(ctx, out + written, &finalWritten) != 1 || written + finalWritten != size
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, QBNoteCrypto::kTagLength, out + size) != 1) {
        setError(error, openSslError("sealing failed"));
        context.forget();
        return false;
    }
    return true;
}

std::optional<QByteArray> open(const uchar* ciphertext, qsizetype size, const uchar* iv, const uchar* tag,
                               const QByteArray& key, QString* error)
{
    const EVP_CIPHER* cipher = cipherForKeyLength(key.size());
    if (!cipher) {
        setError(error, keySizeError(key.size()));
        return std::nullopt;
    }
    KeyedContext& context = openingContext();
    EVP_CIPHER_CTX* ctx = context.prepare(false, cipher, key, iv);
    // GCM adds no padding, so the text needs no more room than its ciphertext.
    QByteArray out(size, Qt::Uninitialized);
    auto* outBytes = reinterpret_cast<uchar*>(out.data());
    int written = 0;
    int finalWritten = 0;
    // EVP takes the expected tag through a pointer it does not write to.
    if (!ctx || (size > 0 && EVP_DecryptUpdate(ctx, outBytes, &written, ciphertext, int(size)) != 1)
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, QBNoteCrypto::kTagLength, const_cast<uchar*>(tag)) != 1) {
        setError(error, openSslError("opening failed"));
        context.forget();
        return std::nullopt;
    }
    // The tag is compared here. Until this succeeds the bytes in `out` are unverified and must not
    // be passed on. A wrong key and altered data end in the same failure.
    if (EVP_DecryptFinal_ex(ctx, outBytes + written, &finalWritten) != 1) {
        ERR_clear_error();
        setError(error, QStringLiteral("authentication failure"));
        // The context keeps its key: a message that does not verify says nothing against the
        // setup, and the next prepare() begins a new message anyway.
        return std::nullopt;
    }
    out.truncate(written + finalWritten);
    return out;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    // A byte-order mark is part of the text, not a marker to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Known only after decoding. Bytes that are not valid UTF-8 give no text at all, not one with
    // replacement characters.
    if (decoder.hasError())
        return std::nullopt;
    // An empty note must come back as "", not as a null string.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

const uchar* data(const QByteArray& bytes)
{
    return reinterpret_cast<const uchar*>(bytes.constData());
}

} // namespace

std::optional<QByteArray> QBNoteCrypto::sealBytes(const QByteArray& plain, const QByteArray& key,
                                                  const QByteArray& nonce, QString* error)
{
    // seal() receives a bare pointer and could not notice a short nonce. GCM also demands that a
    // nonce is never used twice with one key, and here that is up to the caller.
    if (nonce.size() != kNonceLength) {
        setError(error, QStringLiteral("invalid nonce size: %1 bytes").arg(nonce.size()));
        return std::nullopt;
    }
    QByteArray out(plain.size() + kTagLength, Qt::Uninitialized);
    if (!seal(data(plain), plain.size(), key, data(nonce), reinterpret_cast<uchar*>(out.data()), error))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> QBNoteCrypto::openBytes(const QByteArray& ciphertext, const QByteArray& iv,
                                                  const QByteArray& tag, const QByteArray& key, QString* error)
{
    // Both lengths are lost once the arrays become pointers, so they are checked before open()
    // reads them.
    if (iv.size() != kNonceLength || tag.size() != kTagLength) {
        setError(error, QStringLiteral("invalid nonce or tag size: %1 and %2 bytes").arg(iv.size()).arg(tag.size()));
        return std::nullopt;
    }
    return open(data(ciphertext), ciphertext.size(), data(iv), data(tag), key, error);
}

std::optional<QByteArray> QBNoteCrypto::sealCombined(const QString& text, const QByteArray& key, QString* error)
{
    const QByteArray plain = text.toUtf8();
    // Five ASCII characters give 5 + 28 = 33 bytes. Sizes count UTF-8 bytes, not characters, so
    // "é" takes two.
    QByteArray out(kNonceLength + plain.size() + kTagLength, Qt::Uninitialized);
    auto* bytesOut = reinterpret_cast<uchar*>(out.data());
    // The nonce is written straight into its place at the front, where seal() then reads it, so
    // this has to come first.
    if (!randomBytes(bytesOut, kNonceLength)) {
        setError(error, QStringLiteral("no random bytes from the system"));
        return std::nullopt;
    }
    if (!seal(data(plain), plain.size(), key, bytesOut, bytesOut + kNonceLength, error))
        return std::nullopt;
    return out;
}

std::optional<QString> QBNoteCrypto::openCombined(const QByteArray& combined, const QByteArray& key)
{
    // Keeps the size computed below from going negative; an input of exactly this length holds an
    // empty text.
    if (combined.size() < kNonceLength + kTagLength)
        return std::nullopt;
    const uchar* bytesIn = data(combined);
    const qsizetype size = combined.size() - kNonceLength - kTagLength;
    QString error;
    const std::optional<QByteArray> opened =
        open(bytesIn + kNonceLength, size, bytesIn, bytesIn + kNonceLength + size, key, &error);
    if (!opened) {
        qWarning().noquote() << "Decryption error:" << error;
        return std::nullopt;
    }
    // Can still return nothing when the bytes were authentic but are not UTF-8; that case is not
    // logged.
    return utf8Text(*opened);
}

std::optional<QByteArray> QBNoteCrypto::encryptWithPlaintext(const QString& text, const QByteArray& key) const
{
    QString error;
    // A bad key size, missing random bytes and an OpenSSL error all end here as a log line and an
    // empty result.
    std::optional<QByteArray> sealed = sealCombined(text, key, &error);
    if (!sealed)
        qWarning().noquote() << "Encryption error:" << error;
    return sealed;
}

std::optional<QString> QBNoteCrypto::decryptWithEncryptedData(const QByteArray& ciphertext, const QByteArray& iv,
                                                              const QByteArray& tag, const QByteArray& key) const
{
    QString error;
    // Same outcome as openCombined(), for callers that hold the three pieces apart; openBytes()
    // checks their sizes first.
    const std::optional<QByteArray> opened = openBytes(ciphertext, iv, tag, key, &error);
    if (!opened) {
        qWarning().noquote() << "Decryption error:" << error;
        return std::nullopt;
    }
    return utf8Text(*opened);
}
