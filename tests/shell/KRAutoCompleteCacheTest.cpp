/*
 * Checks that the autocomplete cache stores names once each, in order of first arrival and without
 * a leading @, and that lookups match prefixes regardless of case.
 */
#include "shell/accounts/KRAutoCompleteCache.h"
#include "tests/support/QuillbyTest.h"

class KRAutoCompleteCacheTest : public QuillbyTest
{
protected:
    static QStringList find(const QString& partial)
    {
        // The placeholder makes a callback that never ran differ from one given an empty list. The
        // lambda captures a local by reference, so it must run before this function returns.
        QStringList found{QStringLiteral("not called")};
        KRAutoCompleteCache::findAutoCompleteFor(partial, [&](const QStringList& names) { found = names; });
        return found;
    }
};

TEST_F(KRAutoCompleteCacheTest, AddingKeepsFirstOrderAndDropsTheAt)
{
    EXPECT_TRUE(KRAutoCompleteCache::allAutoCompleteStrings().isEmpty());
    KRAutoCompleteCache::addAutoCompleteString(QStringLiteral("@abc"));
    KRAutoCompleteCache::addAutoCompleteString(QStringLiteral("abc"));
    // Duplicates are compared with case, unlike lookups, so "Abc" stays beside "abc".
    KRAutoCompleteCache::addAutoCompleteString(QStringLiteral("Abc"));
    KRAutoCompleteCache::addAutoCompleteStrings({QStringLiteral("zed"), QStringLiteral("@abc"), QStringLiteral("amy")});
    const QStringList expected{QStringLiteral("abc"), QStringLiteral("Abc"), QStringLiteral("zed"), QStringLiteral("amy")};
    EXPECT_EQ(KRAutoCompleteCache::allAutoCompleteStrings(), expected);
    // The same list must come back after the settings are reopened.
    env().reopenSettings();
    EXPECT_EQ(KRAutoCompleteCache::allAutoCompleteStrings(), expected);
}

TEST_F(KRAutoCompleteCacheTest, FindingMatchesThePrefixWithoutCase)
{
    EXPECT_EQ(find(QStringLiteral("a")), QStringList());
    KRAutoCompleteCache::setAutoCompleteStrings({QStringLiteral("abc"), QStringLiteral("ABD"), QStringLiteral("ab"),
                                                 QStringLiteral("xab")});
    struct Case
    {
        const char* typed;
        QStringList found;
    };
    // A name equal to the typed text is left out, so "ab" yields abc and ABD but not ab, and "abc"
    // yields nothing.
    const Case cases[] = {
        {"ab", {QStringLiteral("abc"), QStringLiteral("ABD")}},
        {"@AB", {QStringLiteral("abc"), QStringLiteral("ABD")}},
        {"@", {}},
        {"", {}},
        {"abc", {}},
        {"x", {QStringLiteral("xab")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(QString::fromLatin1(c.typed)), c.found) << c.typed;
}
