/*
 * Builds note records from feed items, checks and converts key texts, and turns note text into
 * Base64 cipher text and back. noteWithDictionary() is the way in for service data and hands
 * encrypted content to decryptText(), which undoes the Base64, checks the length and lets
 * QBNoteCrypto open the bytes; encryptText() goes the other way. Both take bare hexadecimal
 * digits, so a stored key text has to pass through cleanKey() first: dataFromHexString() does not
 * remove the prefix.
 */
#include "notes/QBNote.h"

#include <array>
#include <atomic>
#include <cstdlib>

#include "notes/QBNoteCrypto.h"
#include "platform/DateUtilities.h"
#include "platform/VariantKinds.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"

namespace {

const QString kKeyPrefix = QStringLiteral("qkey");
// What sealing adds to a text, and so the size of a sealed empty text.
constexpr qsizetype kNonceAndTagLength = QBNoteCrypto::kNonceLength + QBNoteCrypto::kTagLength;

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 with padding, written straight into the text that carries it.
QString base64Encode(const QByteArray& data)
{
    const auto* in = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    // Rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The text starts
    // uninitialized, so the loop and the tail together must fill it exactly.
    QString out((size + 2) / 3 * 4, Qt::Uninitialized);
    QChar* write = out.data();
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes: "Man" is 0x4D616E, which gives 19,
        // 22, 5, 46 and so "TWFu".
        const quint32 bits = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        *write++ = QLatin1Char(kBase64Alphabet[(bits >> 18) & 63]);
        *write++ = QLatin1Char(kBase64Alphabet[(bits >> 12) & 63]);
        *write++ = QLatin1Char(kBase64Alphabet[(bits >> 6) & 63]);
        *write++ = QLatin1Char(kBase64Alphabet[bits & 63]);
    }
    // One byte left gives two characters and "==", two bytes give three characters and "=": "M"
    // becomes "TQ==".
    if (i < size) {
        const bool two = i + 1 < size;
        const quint32 bits = (quint32(in[i]) << 16) | (two ? quint32(in[i + 1]) << 8 : 0);
        *write++ = QLatin1Char(kBase64Alphabet[(bits >> 18) & 63]);
        *write++ = QLatin1Char(kBase64Alphabet[(bits >> 12) & 63]);
        *write++ = two ? QLatin1Char(kBase64Alphabet[(bits >> 6) & 63]) : QLatin1Char('=');
        *write++ = QLatin1Char('=');
    }
    return out;
}

// Standard Base64 with padding and nothing else: Qt's decoder would skip a stray
// character, and a damaged cipher text must not open as something else.
std::optional<QByteArray> strictBase64Decode(const QString& text)
{
    // Built once from the encoder's alphabet. Everything outside it stays -1, "=" included, so
    // padding in the middle of a text is refused.
    static const auto table = [] {
        std::array<qint8, 256> values;
        values.fill(-1);
        for (int i = 0; i < 64; ++i)
            values[uchar(kBase64Alphabet[i])] = qint8(i);
        return values;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Characters outside Latin-1 become "?", which is not in the alphabet.
    const QByteArray latin = text.toLatin1();
    const auto* in = reinterpret_cast<const uchar*>(latin.constData());
    qsizetype end = latin.size();
    int padding = 0;
    // At most two "=" count as padding; a third stays in the data and fails the table lookup.
    while (padding < 2 && end > 0 && in[end - 1] == '=') {
        --end;
        ++padding;
    }
    // "TQ==" gives 4 / 4 * 3 - 2 = 1 byte, and an empty text gives an empty array, not a failure.
    QByteArray out(latin.size() / 4 * 3 - padding, Qt::Uninitialized);
    auto* write = reinterpret_cast<uchar*>(out.data());
    qsizetype i = 0;
    for (; i + 4 <= end; i += 4) {
        const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // A single -1 makes the combined value negative, so one test covers all four characters.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6) | quint32(d);
        *write++ = uchar(bits >> 16);
        *write++ = uchar(bits >> 8);
        *write++ = uchar(bits);
    }
    // The last group, shortened by its padding.
    const qsizetype rest = end - i;
    if (rest == 1)
        return std::nullopt;
    if (rest > 1) {
        // Two characters carry one byte and three carry two; a missing third counts as zero bits.
        const int a = table[in[i]], b = table[in[i + 1]], c = rest == 3 ? table[in[i + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const quint32 bits = (quint32(a) << 18) | (quint32(b) << 12) | (quint32(c) << 6);
        *write++ = uchar(bits >> 16);
        if (rest == 3)
            *write++ = uchar(bits >> 8);
    }
    return out;
}

} // namespace

std::optional<qint64> QBNote::idFromValue(const QVariant& value)
{
    // Bool is ruled out by name, so that true cannot become the id 1.
    if (VariantKinds::isNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toLongLong();
    // JSON Feed ids may come as text.
    if (value.typeId() == QMetaType::QString) {
        // Only a text that is a 64-bit number as a whole counts; "12a" or an overflowing number
        // gives no id.
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

namespace {

bool flagFromVariant(const QVariant& value)
{
    // Whatever isNumber() refuses counts as false.
    return VariantKinds::isNumber(value) && value.toDouble() != 0.0;
}

QString textFromVariant(const QVariant& value)
{
    // Null means missing or not text, which callers can tell from a text that is there but empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QString QBNote::cleanKey(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The blanks go first, or " qkeyab" would keep its prefix. The prefix is removed once:
    // "qkeyqkeyab" becomes "qkeyab", which isValidKey() then refuses.
    return trimmed.startsWith(kKeyPrefix) ? trimmed.mid(kKeyPrefix.size()) : trimmed;
}

bool QBNote::isValidKey(const QString& hexKey)
{
    // Two digits make a byte, so these are the 16, 24 and 32 bytes of the three AES key sizes.
    if (hexKey.size() != 32 && hexKey.size() != 48 && hexKey.size() != 64)
        return false;
    for (const QChar c : hexKey) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

std::optional<QString> QBNote::storedKeyText(const QString& text)
{
    const QString digits = cleanKey(text);
    if (!isValidKey(digits))
        return std::nullopt;
    // Stored text put through here again comes out the same, since its prefix is removed before it
    // is added.
    return kKeyPrefix + digits;
}

QByteArray QBNote::dataFromHexString(const QString& hex)
{
    const auto digit = [](char16_t c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The division drops an odd last digit: "abc" gives the single byte 0xAB.
    const qsizetype pairs = hex.size() / 2;
    QByteArray data(pairs, Qt::Uninitialized);
    for (qsizetype i = 0; i < pairs; ++i) {
        const char16_t first = hex.at(2 * i).unicode();
        const char16_t second = hex.at(2 * i + 1).unicode();
        const int high = digit(first);
        const int low = digit(second);
        if (high >= 0 && low >= 0) {
            // "a7" gives 10 * 16 + 7 = 167.
            data[i] = char(high * 16 + low);
            continue;
        }
        // Anything else is read as the C library reads it: leading blanks, a sign
        // or a "0x" are taken, and reading stops at the first other character.
        const char pair[3] = {char(first & 0xFF), char(second & 0xFF), 0};
        // The mask brings signed results back into a byte: "-1" is read as -1 and stored as 0xFF,
        // while " 7" gives 7.
        data[i] = char(std::strtol(pair, nullptr, 16) & 0xFF);
    }
    return data;
}

std::optional<QString> QBNote::encryptText(const QString& text, const QString& hexKey)
{
    // dataFromHexString() reports no errors; a key of the wrong length is refused when the cipher
    // is chosen, and the result is then empty.
    const std::optional<QByteArray> sealed = QBNoteCrypto().encryptWithPlaintext(text, dataFromHexString(hexKey));
    if (!sealed)
        return std::nullopt;
    return base64Encode(*sealed);
}

std::optional<QString> QBNote::decryptText(const QString& cipherText, const QString& hexKey)
{
    // An empty cipher text stands for an empty note, not for a failure, so the key is not even
    // looked at.
    if (cipherText.isEmpty())
        return QStringLiteral("");
    QString text = cipherText;
    // The strict decoder refuses a line break, so a single one at the end is taken off first.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const std::optional<QByteArray> data = strictBase64Decode(text);
    if (!data || data->size() < kNonceAndTagLength)
        return std::nullopt;
    return QBNoteCrypto::openCombined(*data, dataFromHexString(hexKey));
}

bool QBNote::isCipherText(const QString& text)
{
    // Judges the form alone and needs no key. Unlike decryptText() it does not take off a final
    // line break, so the same text with one is not cipher text here.
    const std::optional<QByteArray> data = strictBase64Decode(text);
    return data && data->size() >= kNonceAndTagLength;
}

bool QBNote::isProbablyEncrypted(const QString& text)
{
    // A guess from the shape only: a plain note that opens with a web address of 31 characters or
    // more passes too.
    return text.size() >= 31 && !QStringView(text).left(30).contains(QLatin1Char(' '));
}

QBNote QBNote::noteWithDictionary(const QVariantMap& item, std::optional<qint64> notebookID,
                                  const QString& secretKey)
{
    const QVariant extensionValue = item.value(QStringLiteral("_quillby"));
    // Anything but a map counts as an empty one, which leaves the extension's fields at their
    // defaults.
    const QVariantMap extension =
        extensionValue.typeId() == QMetaType::QVariantMap ? extensionValue.toMap() : QVariantMap();

    QBNote note;
    note.noteID = idFromValue(item.value(QStringLiteral("id")));
    note.isEncrypted = flagFromVariant(extension.value(QStringLiteral("is_encrypted")));
    note.isShared = flagFromVariant(extension.value(QStringLiteral("is_shared")));
    note.sharedURL = textFromVariant(extension.value(QStringLiteral("shared_url")));
    note.attachedBookISBN = textFromVariant(extension.value(QStringLiteral("attached_book_isbn")));
    note.attachedBookTitle = textFromVariant(extension.value(QStringLiteral("attached_book_title")));
    note.notebookID = notebookID;

    const QString content = textFromVariant(item.value(QStringLiteral("content_text")));
    if (note.isEncrypted) {
        // An encrypted note without content gives an empty cipher text, which opens as "" and is
        // not marked undecryptable.
        const std::optional<QString> plain = decryptText(content, secretKey);
        if (plain) {
            note.text = *plain;
        } else {
            note.text = content;
            note.isUndecryptable = true;
        }
    } else {
        // Keeps the text of a note from the feed non-null even when the item has no content.
        note.text = content.isNull() ? QStringLiteral("") : content;
    }

    note.createdAt = DateUtilities::dateFromRFC3339(textFromVariant(item.value(QStringLiteral("date_published"))));
    // Only the first of these that is present counts, readable or not.
    QVariant updated;
    // Presence decides, not the value: a "date_modified" of null hides a good "date_updated", and
    // the creation date is used below.
    if (item.contains(QStringLiteral("date_modified")))
        updated = item.value(QStringLiteral("date_modified"));
    else if (item.contains(QStringLiteral("date_updated")))
        updated = item.value(QStringLiteral("date_updated"));
    else if (extension.contains(QStringLiteral("updated_at")))
        updated = extension.value(QStringLiteral("updated_at"));
    note.updatedAt = DateUtilities::dateFromRFC3339(textFromVariant(updated));
    if (!note.updatedAt.isValid())
        note.updatedAt = note.createdAt;
    return note;
}

bool QBNote::isSameNote(const QBNote& other) const
{
    // With an id on one side only, the local identity decides, so a note that has just received
    // its id still matches its older copy.
    if (noteID && other.noteID)
        return *noteID == *other.noteID;
    // Without the test for 0, two notes lacking both an id and a local identity would match.
    return localID != 0 && localID == other.localID;
}

quint64 QBNote::makeLocalID()
{
    // Starts at 1 because 0 means no identity. The counter is atomic, so two threads cannot get
    // the same number, but it starts again with each run of the program, so the numbers are not
    // for storing.
    static std::atomic<quint64> next{1};
    return next++;
}

bool QBNote::hasSecretKey()
{
    // Any non-empty entry counts; whether its text is a valid key is not checked here.
    return !qb_passwordForService(KeychainServices::Notes, QString()).isEmpty();
}
