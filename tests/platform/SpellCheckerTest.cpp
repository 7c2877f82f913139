/*
 * Checks how a dictionary is chosen for a locale, how text is cut into words, and how words are
 * judged one at a time or as a batch in the background. The choice is tested with empty files in
 * temporary folders, while judging real words needs an English dictionary on the machine and is
 * skipped without one. The last test needs none, as it looks only at how long the checker lives
 * and how many answers return.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/SpellChecker.h"

TEST(SpellCheckerTest, TheDictionaryFollowsTheLocaleThenEnglish)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The files stay empty because the lookup is expected to go by name alone; each dictionary is
    // a pair of .aff and .dic.
    const auto install = [](const QTemporaryDir& folder, const QString& name) {
        for (const char* suffix : {".aff", ".dic"}) {
            QFile file(QDir(folder.path()).filePath(name + QLatin1String(suffix)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    };
    // The plain language sits in the first folder and the exact locale in the second, so de_CH
    // shows that an exact match beats folder order. de_DE has no exact match and falls back to de,
    // while fr_FR and C end at en_US.
    install(first, QStringLiteral("de"));
    install(second, QStringLiteral("de_CH"));
    install(second, QStringLiteral("en_US"));
    const QStringList folders{first.path(), second.path()};
    const struct
    {
        const char* locale;
        QString expected;
    } cases[] = {
        {"de_CH", QDir(second.path()).filePath("de_CH.dic")},
        {"de_DE", QDir(first.path()).filePath("de.dic")},
        {"fr_FR", QDir(second.path()).filePath("en_US.dic")},
        {"C", QDir(second.path()).filePath("en_US.dic")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(SpellChecker::dictionaryFor(QLocale(QString::fromLatin1(c.locale)), folders), c.expected);
    }
    // Without any, nothing; a checker without a dictionary finds nothing wrong.
    EXPECT_TRUE(SpellChecker::dictionaryFor(QLocale(QStringLiteral("fr_FR")), {first.path()}).isEmpty());
    SpellChecker none{QString(), QString()};
    EXPECT_FALSE(none.isAvailable());
    EXPECT_FALSE(none.isMisspelled(QStringLiteral("blockquot")));
}

TEST(SpellCheckerTest, WordsAreRunsOfLettersWithInnerApostrophes)
{
    // A digit and an underscore both end a word, so x2y gives x and y and snake_case gives snake
    // and case. The apostrophe stays in Don't but is dropped around quoted, where it has no letter
    // on both sides.
    const QString text = QStringLiteral("Don't <img src=\"x2y\"> naïve 'quoted' snake_case end.");
    QStringList words;
    for (const SpellChecker::Word& word : SpellChecker::words(text))
        words << text.mid(word.start, word.length);
    EXPECT_EQ(words, (QStringList{"Don't", "img", "src", "x", "y", "naïve", "quoted", "snake", "case", "end"}));
}

TEST(SpellCheckerTest, TheInstalledEnglishDictionaryKnowsWords)
{
    const QString dictionary = SpellChecker::dictionaryFor(QLocale(QStringLiteral("en_US")),
                                                           SpellChecker::systemDictionaryFolders());
    if (dictionary.isEmpty())
        GTEST_SKIP() << "no English dictionary installed";
    QString affix = dictionary;
    // Cuts the four characters of .dic, so en_US.dic becomes en_US.aff in the same folder.
    affix.replace(affix.size() - 4, 4, QStringLiteral(".aff"));
    SpellChecker checker(affix, dictionary);
    ASSERT_TRUE(checker.isAvailable());
    EXPECT_FALSE(checker.isMisspelled(QStringLiteral("quote")));
    EXPECT_TRUE(checker.isMisspelled(QStringLiteral("blockquot")));
}

// The program's checker is a shared one that goes at exit, perhaps while a check
// is still running on it: the check keeps it until its answers are back.
TEST(SpellCheckerTest, ACheckKeepsItsCheckerUntilTheAnswersAreBack)
{
    const QString dictionary = SpellChecker::dictionaryFor(QLocale(QStringLiteral("en_US")),
                                                           SpellChecker::systemDictionaryFolders());
    QString affix = dictionary;
    // With no dictionary the path is empty and has no ending to cut; the test then goes on with a
    // checker that has none.
    if (!affix.isEmpty())
        affix.replace(affix.size() - 4, 4, QStringLiteral(".aff"));
    auto checker = std::make_shared<SpellChecker>(affix, dictionary);
    const std::weak_ptr<SpellChecker> weak = checker;
    QStringList words;
    // The last letter repeats every 26 words, from wordza to wordzz, so 20000 entries hold just 26
    // different words, the size expected of the answers.
    for (int i = 0; i < 20000; ++i)
        words << QStringLiteral("wordz") + QString(QChar(u'a' + i % 26));
    QObject context;
    std::optional<QHash<QString, bool>> answers;
    checker->check(words, &context, [&](QHash<QString, bool> checked) { answers = std::move(checked); });
    // Drops the test's only owning reference; if the weak one is still alive afterwards, the
    // running check must hold its own.
    checker.reset();
    EXPECT_FALSE(weak.expired());

    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.has_value(); }, 30000));
    EXPECT_EQ(answers->size(), 26);
    // The check may let go a little after its answers arrive, so the end of the checker is waited
    // for, not tested at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 30000));
}
