/*
 * Fixes the format of sealed notes and the rules for their keys. A sealed text is Base64 of a
 * 12-byte nonce, the cipher bytes and a 16-byte tag; QBNoteCrypto works on those raw parts, while
 * QBNote adds the Base64, the hex key and the UTF-8 check. The published AES-GCM cases pin the
 * lower layer first, then go through QBNote::decryptText, and later tests cover damaged texts,
 * unusable keys and what reaches the log. Key text passes through cleanKey or storedKeyText before
 * it is used, because decryptText itself does not remove a "qkey" prefix.
 */
#include <QByteArray>
#include <QString>

#include "notes/QBNote.h"
#include "notes/QBNoteCrypto.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuillbyTest.h"

namespace {

// 64 digits, so 32 bytes. Tests cut it short to get other lengths: left(48) is a 192-bit key,
// left(63) is no AES key at all.
const QString kKey256 = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QString base64Of(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A cipher text sealed under kKey256, built by hand from its parts.
QString sealedByHand(const QByteArray& plain)
{
    // A fixed nonce is fine for test data, but encryptText draws a new one for each text.
    // sealBytes returns the cipher bytes with the tag already behind them, so putting the nonce in
    // front completes the layout.
    const QByteArray nonce = QByteArray::fromHex("cafebabefacedbaddecaf888");
    const auto sealed = QBNoteCrypto::sealBytes(plain, QBNote::dataFromHexString(kKey256), nonce);
    return sealed ? base64Of(nonce + *sealed) : QString();
}

} // namespace

// The published AES-GCM test cases with 96-bit nonces and no additional data.
TEST(QBNoteCryptoTest, PublishedTestCasesSealAndOpen)
{
    // Used by cases 3, 9 and 15. Its bytes are not UTF-8, so the loop below also compares against
    // it to know when no text may come out.
    const QByteArray p3 = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
                          "25b16aedf5aa0de657ba637b391aafd255";
    struct Case
    {
        const char* name;
        // Hex digits, not bytes: QByteArray(32, '0') is 32 characters and stands for 16 bytes,
        // QByteArray(24, '0') for a 12-byte nonce. Keys of 32, 48 and 64 digits cover the three
        // AES sizes.
        QByteArray key, plain, nonce, cipher, tag;
    };
    const Case cases[] = {
        {"1", QByteArray(32, '0'), "", QByteArray(24, '0'), "", "58e2fccefa7e3061367f1d57a4e7455a"},
        {"2", QByteArray(32, '0'), QByteArray(32, '0'), QByteArray(24, '0'), "0388dace60b6a392f328c2b971b2fe78",
         "ab6e47d42cec13bdf53a67b21257bddf"},
        {"3", "feffe9928665731c6d6a8f9467308308", p3, "cafebabefacedbaddecaf888",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b3"
         "96a0aac973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {"7", QByteArray(48, '0'), "", QByteArray(24, '0'), "", "cd33b28ac773f74ba00ed1f312572435"},
        {"8", QByteArray(48, '0'), QByteArray(32, '0'), QByteArray(24, '0'), "98e7247c07f0fe411c267e4384b0f600",
         "2ff58d80033927ab8ef4d4587514f0fb"},
        {"9", "feffe9928665731c6d6a8f9467308308feffe9928665731c", p3, "cafebabefacedbaddecaf888",
         "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448"
         "b2fe324d9ccda2710acade256",
         "9924a7c8587336bfb118024db8674a14"},
        {"13", QByteArray(64, '0'), "", QByteArray(24, '0'), "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"14", QByteArray(64, '0'), QByteArray(32, '0'), QByteArray(24, '0'), "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", p3, "cafebabefacedbaddecaf888",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
         "393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("test case ") + c.name);
        const QByteArray key = QByteArray::fromHex(c.key);
        const QByteArray plain = QByteArray::fromHex(c.plain);
        const QByteArray nonce = QByteArray::fromHex(c.nonce);
        const QByteArray cipher = QByteArray::fromHex(c.cipher);
        const QByteArray tag = QByteArray::fromHex(c.tag);

        // "failed" keeps a refusal apart from an empty result, which cases 1, 7 and 13 expect when
        // opening. Mind the argument order: sealBytes takes the key before the nonce, openBytes
        // takes it last, and as all are QByteArray the compiler would not notice a swap.
        EXPECT_EQ(QBNoteCrypto::sealBytes(plain, key, nonce).value_or("failed"), cipher + tag);
        EXPECT_EQ(QBNoteCrypto::openBytes(cipher, nonce, tag, key).value_or("failed"), plain);
        // Through the note cipher text: the key as digits of either case.
        const QString text = base64Of(nonce + cipher + tag);
        for (const QString& hex : {QString::fromLatin1(c.key).toLower(), QString::fromLatin1(c.key).toUpper()}) {
            const std::optional<QString> opened = QBNote::decryptText(text, hex);
            if (c.plain == p3)
                EXPECT_FALSE(opened.has_value()) << "not UTF-8, so no text";
            else
                EXPECT_EQ(opened.value_or(QStringLiteral("failed")), QString::fromUtf8(plain));
        }
        // One flipped bit anywhere fails the tag.
        QByteArray damaged = tag;
        // Flips the lowest bit of the first byte; in case 1 that turns 0x58 into 0x59.
        damaged[0] = char(damaged[0] ^ 1);
        EXPECT_FALSE(QBNoteCrypto::openBytes(cipher, nonce, damaged, key).has_value());
    }
}

TEST(QBNoteCryptoTest, HexDigitsToKeyBytes)
{
    const struct
    {
        // Digits are read in pairs, and an odd one at the end is dropped: "ff0" gives one byte. A
        // pair with a character that is no hex digit becomes a zero byte instead of an error, so
        // "zz10" gives 00 10.
        QString hex;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("a"), QByteArray()},
        {QStringLiteral("0g"), QByteArray(1, '\0')},
        {QStringLiteral("a0"), QByteArray(1, char(0xA0))},
        {QStringLiteral("A0"), QByteArray(1, char(0xA0))},
        {QStringLiteral("ff0"), QByteArray(1, char(0xFF))},
        {QStringLiteral("zz10"), QByteArray::fromHex("0010")},
        {kKey256, QByteArray::fromHex(kKey256.toLatin1())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBNote::dataFromHexString(c.hex), c.bytes) << c.hex.toStdString();
    // The dropped digit is what makes a 63-digit key fail later: 31 bytes is not an AES key size.
    EXPECT_EQ(QBNote::dataFromHexString(kKey256.left(63)).size(), 31);
}

TEST(QBNoteCryptoTest, SealingTwiceGivesTwoTextsThatBothOpen)
{
    // Letters outside ASCII, a character beyond 16 bits and a line break, so that the UTF-8 length
    // differs from the number of characters.
    const QString text = QStringLiteral("Grüße aus Köln — 🌍\nzweite Zeile");
    const std::optional<QString> first = QBNote::encryptText(text, kKey256);
    const std::optional<QString> second = QBNote::encryptText(text, kKey256);
    ASSERT_TRUE(first && second);
    // Same text and same key, so the difference comes from the nonce. Reusing one under the same
    // key would break AES-GCM.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QBNote::decryptText(*first, kKey256), text);
    EXPECT_EQ(QBNote::decryptText(*second, kKey256), text);
    // 28 bytes more than the UTF-8 text, as standard Base64 without line breaks.
    EXPECT_EQ(QByteArray::fromBase64(first->toLatin1()).size(), text.toUtf8().size() + 28);
    EXPECT_FALSE(first->contains(QLatin1Char('\n')));

    const std::optional<QString> empty = QBNote::encryptText(QString(), kKey256);
    ASSERT_TRUE(empty);
    // Nothing but nonce and tag: 28 bytes make ten Base64 groups, the last one padded, so 40
    // characters.
    EXPECT_EQ(empty->size(), 40);
    EXPECT_EQ(QBNote::decryptText(*empty, kKey256), QString(""));
}

TEST(QBNoteCryptoTest, CipherTextsThatDoNotOpen)
{
    // 4 bytes of text and 28 of overhead make 32 bytes, or 44 characters with a single "=" at the
    // end. Cutting off the last character therefore removes exactly the padding.
    const QString sealed = *QBNote::encryptText(QStringLiteral("note"), kKey256);
    QString withLineBreak = sealed;
    withLineBreak.insert(8, QLatin1Char('\n'));
    const QByteArray decoded = QByteArray::fromBase64(sealed.toLatin1());
    // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it.
    const QByteArray notUtf8 = QByteArray::fromHex("c328ff");

    const struct
    {
        const char* name;
        // An empty text opens as an empty note before the key is looked at, so even "zz" will do.
        // One line break at the end is tolerated; a second one, or one inside, is not. Fewer than
        // 28 decoded bytes cannot hold nonce and tag.
        QString cipher;
        // The key is taken as it stands. With "qkey" in front there are 68 characters, which give
        // 34 bytes and so no AES key.
        QString key;
        // nullopt means refused, while an empty string means opened with nothing inside; callers
        // need to tell these apart.
        std::optional<QString> plain;
    } cases[] = {
        {"empty under any key", QString(), QStringLiteral("zz"), QStringLiteral("")},
        {"one trailing line break", sealed + QLatin1Char('\n'), kKey256, QStringLiteral("note")},
        {"two trailing line breaks", sealed + QStringLiteral("\n\n"), kKey256, std::nullopt},
        {"line break inside", withLineBreak, kKey256, std::nullopt},
        {"character outside the alphabet", QStringLiteral("*") + sealed.mid(1), kKey256, std::nullopt},
        {"missing padding", sealed.left(sealed.size() - 1), kKey256, std::nullopt},
        {"27 decoded bytes", base64Of(decoded.left(27)), kKey256, std::nullopt},
        {"28 decoded bytes of an empty note", sealedByHand(QByteArray()), kKey256, QStringLiteral("")},
        {"28 decoded bytes that do not verify", base64Of(QByteArray(28, 'x')), kKey256, std::nullopt},
        {"wrong key", sealed, QString(kKey256).replace(0, 2, QStringLiteral("ff")), std::nullopt},
        {"key of 63 digits", sealed, kKey256.left(63), std::nullopt},
        {"key with a leading qkey", sealed, QStringLiteral("qkey") + kKey256, std::nullopt},
        {"plain bytes that are not UTF-8", sealedByHand(notUtf8), kKey256, std::nullopt},
        {"a byte-order mark stays", sealedByHand("\xEF\xBB\xBFhi"), kKey256, QStringLiteral("\uFEFFhi")},
        {"NUL characters stay", sealedByHand(QByteArray("a\0b", 3)), kKey256, QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBNote::decryptText(c.cipher, c.key), c.plain);
    }
}

TEST(QBNoteCryptoTest, KeysThatAreNotAESKeysFailWithoutLeakingTheKeyOrText)
{
    // Set up before the first failing call, so that the lines of all the failures below are
    // searched.
    LogCapture log{LogCapture::EveryLine{}};
    const QString secretText = QStringLiteral("my secret diary entry");
    // These give 31, 15, 0 and 33 bytes, on either side of the valid 16, 24 and 32.
    for (const QString& key : {kKey256.left(63), kKey256.left(30), QString(), kKey256 + QStringLiteral("00")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(QBNote::encryptText(secretText, key).has_value());
    }
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Encryption error:")));
    const QString sealed = *QBNote::encryptText(secretText, kKey256);
    // Two kinds of failure: 62 digits give a key of the wrong size, while the replaced first byte
    // gives a proper key that fails at the tag.
    EXPECT_FALSE(QBNote::decryptText(sealed, kKey256.left(62)).has_value());
    EXPECT_FALSE(QBNote::decryptText(sealed, QString(kKey256).replace(0, 2, QStringLiteral("ff"))).has_value());
    EXPECT_TRUE(log.hasLineContaining(QStringLiteral("Decryption error:")));
    for (const QString& line : log.lines()) {
        // The first 30 digits are common to the non-empty keys tried for sealing, even the
        // shortest, so one search finds them whole or cut.
        EXPECT_FALSE(line.contains(kKey256.left(30))) << line.toStdString();
        EXPECT_FALSE(line.contains(secretText)) << line.toStdString();
    }
    // A 192-bit key works as well as the others.
    const std::optional<QString> sealed192 = QBNote::encryptText(secretText, kKey256.left(48));
    ASSERT_TRUE(sealed192);
    EXPECT_EQ(QBNote::decryptText(*sealed192, kKey256.left(48)), secretText);
}

TEST(QBNoteCryptoTest, ProbablyEncryptedText)
{
    const struct
    {
        // More than 30 characters are needed: 30 fails, 31 passes. A space at index 3 rules out a
        // text of 40 characters, but one at index 30 does not, so ordinary prose is told apart by
        // an early space.
        QString text;
        bool expected;
    } cases[] = {
        {QString(30, QLatin1Char('a')), false},
        {QString(31, QLatin1Char('a')), true},
        {QString(30, QLatin1Char('a')) + QLatin1Char(' '), true},
        {QStringLiteral("abc def") + QString(33, QLatin1Char('a')), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBNote::isProbablyEncrypted(c.text), c.expected) << c.text.toStdString();
}

// One rule for every place a key is typed or read: trim, drop "qkey" at the start only.
TEST(QBNoteCryptoTest, KeyTextRule)
{
    const QString digits = kKey256;
    const struct
    {
        QString text;
        // Only trimmed and stripped of the prefix, with no judgement on what is left: 63 digits or
        // "zz" at the end come through, and so does upper case. In "key:qkey" the prefix is not at
        // the start and stays.
        QString cleaned;
        // Always "qkey" and the cleaned digits, whether or not the prefix was typed, and set only
        // for 32, 48 or 64 hex digits. The "zz" row matters because dataFromHexString would turn
        // that pair into a zero byte and yield a key of valid length.
        std::optional<QString> stored;
    } cases[] = {
        {QStringLiteral("qkey") + digits, digits, QStringLiteral("qkey") + digits},
        {digits, digits, QStringLiteral("qkey") + digits},
        {QStringLiteral("  qkey") + digits + QStringLiteral("\n"), digits, QStringLiteral("qkey") + digits},
        {QStringLiteral("\tqkey") + digits.toUpper(), digits.toUpper(), QStringLiteral("qkey") + digits.toUpper()},
        {QStringLiteral("key:qkey") + digits, QStringLiteral("key:qkey") + digits, std::nullopt},
        {QStringLiteral("qkey") + digits.left(63), digits.left(63), std::nullopt},
        {QStringLiteral("qkey") + digits.left(32), digits.left(32), QStringLiteral("qkey") + digits.left(32)},
        {QStringLiteral("qkey") + digits.left(48), digits.left(48), QStringLiteral("qkey") + digits.left(48)},
        {QStringLiteral("qkey") + digits.left(62) + QStringLiteral("zz"), digits.left(62) + QStringLiteral("zz"),
         std::nullopt},
        {QStringLiteral("qkey"), QString(""), std::nullopt},
        {QString(), QString(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QBNote::cleanKey(c.text), c.cleaned);
        EXPECT_EQ(QBNote::storedKeyText(c.text), c.stored);
    }
}
