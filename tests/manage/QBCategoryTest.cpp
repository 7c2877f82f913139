// The category record as the service describes it, and how the Categories
// section judges and words the answers to its writes.

#include <gtest/gtest.h>

#include "manage/QBCategoriesController.h"
#include "manage/QBCategory.h"
#include "platform/HttpError.h"
#include "platform/HttpResponse.h"
#include "tests/support/QtPrinters.h"

namespace {

// Checks the reading of category records and the judging of write answers on values built in
// memory, with no window and no service. Raw maps go into QBCategory and the resulting records are
// compared field by field, while made-up responses go to QBCategoriesController to see whether
// they count as failures, which message they give and how they change a record. The larger tests
// run over tables of cases, and the text in a case's first field is printed when it fails. Record
// matching and the divider position are checked by direct calls.
QVariant null()
{
    return QVariant::fromValue(nullptr);
}

// Builds a response as if it had come from the network. A status of 0 or less stands for a request
// that got no answer and carries a transport error, and 400 and above carry a bad-status error. A
// status such as 302 carries no error, so code under test has to judge it by the number.
HttpResponse answer(int status, const QVariant& parsed = QVariant())
{
    HttpResponse response;
    response.hasResponse = status > 0;
    response.statusCode = status;
    response.parsed = parsed;
    if (status >= 400)
        response.error = HttpError::badStatus(status, parsed);
    else if (status <= 0)
        response.error = HttpError::transport(-1, QStringLiteral("Could not connect to the server."));
    return response;
}

} // namespace

TEST(QBCategoryTest, CategoryObjectsAreReadFieldByField)
{
    struct Case
    {
        const char* what;
        QVariantMap object;
        // An unset count or uid here means the record must hold none, which is a different result
        // from 0.
        QVariant count;
        QVariant uid;
        QString url;
    };
    // Two rows are easily confused: the text "many" still yields a valid count of 0, while a list
    // yields no count. In the first row the null under "count" does not end the search, so 5 comes
    // from "posts_count".
    const Case cases[] = {
        {"a null count is passed over", {{"count", null()}, {"posts_count", 5}}, 5, {}, {}},
        {"a count in text", {{"count", "12"}}, 12, {}, {}},
        {"a text without a number", {{"count", "many"}}, 0, {}, {}},
        {"the count inside _quillby", {{"_quillby", QVariantMap{{"post_count", 3}}}}, 3, {}, {}},
        {"one level further in", {{"_quillby", QVariantMap{{"_quillby", QVariantMap{{"count", 8}}}}}}, 8, {}, {}},
        {"the outer count wins", {{"post_count", 2}, {"_quillby", QVariantMap{{"count", 9}}}}, 2, {}, {}},
        {"no count anywhere", {{"name", "x"}}, {}, {}, {}},
        {"a list is no count", {{"count", QVariantList{1}}}, {}, {}, {}},
        {"a uid in text", {{"uid", "42"}}, {}, 42, {}},
        {"a numeric uid", {{"uid", 17}}, {}, 17, {}},
        {"a uid of another kind", {{"uid", QVariantMap{}}}, {}, {}, {}},
        {"a numeric url", {{"url", 1234}}, {}, {}, "1234"},
        {"a url", {{"url", "https://blog.example/categories/travel/"}}, {}, {}, "https://blog.example/categories/travel/"},
    };
    for (const Case& c : cases) {
        const QBCategoryRef category = QBCategory::categoryFromObject(c.object);
        // Validity is compared first because toLongLong() on an unset QVariant also gives 0, which
        // would make a missing count look like a real zero.
        EXPECT_EQ(category->postsCount.isValid(), c.count.isValid()) << c.what;
        if (c.count.isValid())
            EXPECT_EQ(category->postsCount.toLongLong(), c.count.toLongLong()) << c.what;
        EXPECT_EQ(category->uid.isValid(), c.uid.isValid()) << c.what;
        if (c.uid.isValid())
            EXPECT_EQ(category->uid.toLongLong(), c.uid.toLongLong()) << c.what;
        EXPECT_EQ(category->url, c.url) << c.what;
    }
    // Anything but an object gives a record without a name and no count.
    const QBCategoryRef none = QBCategory::categoryFromObject(QStringLiteral("Travel"));
    EXPECT_EQ(none->name, QString(""));
    // QString treats null and empty as equal in a comparison, so the check above would also pass
    // for a null name.
    EXPECT_FALSE(none->name.isNull());
    EXPECT_FALSE(none->postsCount.isValid());
}

TEST(QBCategoryTest, TheListKeepsNamedObjectsInOrder)
{
    // Of the six entries, two survive: the empty name, the missing name, the bare string and the
    // numeric name 7 are dropped.
    const QVariantMap response{
        {"categories", QStringList{"ignored"}},
        {"quillby-categories",
         QVariantList{QVariantMap{{"name", "Travel"}, {"uid", 2}}, QVariantMap{{"name", ""}}, QVariantMap{{"uid", 3}},
                      QStringLiteral("Books"), QVariantMap{{"name", 7}}, QVariantMap{{"name", "Garden"}}}}};
    QStringList names;
    for (const QBCategoryRef& category : QBCategory::categoriesFromResponse(response))
        names << category->name;
    EXPECT_EQ(names, (QStringList{"Travel", "Garden"}));
    // The plain "categories" list is not used as a fallback when the other key is absent.
    EXPECT_TRUE(QBCategory::categoriesFromResponse(QVariantMap{{"categories", QStringList{"a"}}}).isEmpty());
}

TEST(QBCategoryTest, WritesFailOnAnErrorStatusOrAnAnswerNamingAnError)
{
    struct Case
    {
        const char* what;
        HttpResponse response;
        bool failed;
        QString message;
    };
    // The mere presence of "error" makes a 200 fail, even when its value is null. The message is
    // the description if it has text, then the status number, and a fixed sentence when no answer
    // came, not the transport error's own text.
    const Case cases[] = {
        {"an error of null", answer(200, QVariantMap{{"error", null()}}), true, "The server returned HTTP 200."},
        {"no body", answer(204), false, {}},
        {"an object", answer(200, QVariantMap{{"name", "Travel"}}), false, {}},
        {"a description", answer(400, QVariantMap{{"error", "x"}, {"error_description", "No such category."}}), true,
         "No such category."},
        {"an empty description", answer(500, QVariantMap{{"error_description", ""}}), true, "The server returned HTTP 500."},
        {"a redirect", answer(302), true, "The server returned HTTP 302."},
        {"no answer at all", answer(0), true, "Could not update the category."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBCategoriesController::responseHasError(c.response), c.failed) << c.what;
        if (c.failed)
            EXPECT_EQ(QBCategoriesController::errorMessage(c.response), c.message) << c.what;
    }
}

TEST(QBCategoryTest, AnswersMergeIntoTheRecordAndCountsAlwaysFollow)
{
    // One record passes through the three answers below, so each step starts from what the
    // previous one left.
    auto category = QBCategory::initWithName(QStringLiteral("Travel"), 4);
    category->url = QStringLiteral("https://blog.example/c/1");
    // Not an object: nothing changes.
    QBCategoriesController::updateCategoryFromResponse(*category, answer(200, QStringLiteral("OK")));
    EXPECT_EQ(category->postsCount.toInt(), 4);
    // An empty name and url keep the record's; a missing count clears it.
    QBCategoriesController::updateCategoryFromResponse(*category, answer(200, QVariantMap{{"name", ""}, {"uid", "9"}}));
    EXPECT_EQ(category->name, "Travel");
    EXPECT_EQ(category->url, "https://blog.example/c/1");
    EXPECT_EQ(category->uid.toLongLong(), 9);
    EXPECT_FALSE(category->postsCount.isValid());
    QBCategoriesController::updateCategoryFromResponse(*category, answer(200, QVariantMap{{"name", "travel"}, {"count", 2}}));
    EXPECT_EQ(category->name, "travel");
    EXPECT_EQ(category->postsCount.toInt(), 2);
}

TEST(QBCategoryTest, RecordsMatchByUidThenAddressThenName)
{
    QBCategory a;
    QBCategory b;
    // The names stay equal throughout, so a mismatch below can come from the uid or the address
    // but not from the name.
    a.name = b.name = QStringLiteral("Travel");
    a.uid = 1;
    b.uid = 2;
    EXPECT_FALSE(QBCategoriesController::categoryMatchesCategory(a, b));
    // The same number held as int on one side and qlonglong on the other still matches.
    b.uid = QVariant(qlonglong(1));
    EXPECT_TRUE(QBCategoriesController::categoryMatchesCategory(a, b));
    // With a uid on one side alone, the uids no longer decide and the differing addresses do. Once
    // b's address is cleared as well, the equal names decide.
    b.uid = QVariant();
    a.url = QStringLiteral("u1");
    b.url = QStringLiteral("u2");
    EXPECT_FALSE(QBCategoriesController::categoryMatchesCategory(a, b));
    b.url.clear();
    EXPECT_TRUE(QBCategoriesController::categoryMatchesCategory(a, b));
}

TEST(QBCategoryTest, TheDividerTakesThirtyPerCentKeptClearOfBothEnds)
{
    // Thirty per cent of 1000 is 300, but of 300 it is 90, which is raised to 120. At 241 the
    // position 120 leaves 241 - 1 - 120 = 120 on the other side; at 240 that would be 119, so
    // there is no position.
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(1000, 1), 300);
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(300, 1), 120);
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(241, 1), 120);
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(240, 1), std::nullopt);
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(0, 1), std::nullopt);
    // Halves round away from zero: 0.3 x 415 = 124.5.
    EXPECT_EQ(QBCategoriesController::initialSplitPosition(415, 1), 125);
}
