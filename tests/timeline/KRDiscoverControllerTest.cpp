/*
 * Runs the Discover section against the local service and checks its topic list, status line,
 * searches and remembered emoji. SetUp puts the topics into the service before a controller
 * exists; loaded() then starts one and waits for them. After that a test selects rows or searches,
 * and lastPage() reads the page address that was loaded from the service's request log. The log
 * keeps growing within a test, so the expected counts rise step by step and the steps cannot be
 * reordered. The picked emoji lives in UserDefaults, which is how one Discover affects the next.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/timeline/SignedInTest.h"
#include "timeline/KRDiscoverController.h"
#include "timeline/QBProgressSpinner.h"

namespace {

// The title is the name in capitals, so that a check can tell the label shown ("PHOTOS") from the
// name used in addresses ("photos").
QVariantMap topic(const QString& name, const QString& emoji, bool featured)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("title"), name.toUpper()},
            {QStringLiteral("emoji"), emoji},
            {QStringLiteral("is_featured"), featured}};
}

const QString kCamera = QStringLiteral("\U0001F4F7");
const QString kBooks = QStringLiteral("\U0001F4DA");
// One visible emoji made of two code points, the second a variation selector. The others are a
// single code point stored as a surrogate pair, so each of the five has a size() of 2.
const QString kCoffee = QStringLiteral("\u2615\uFE0F");
const QString kMusic = QStringLiteral("\U0001F3B5");
const QString kGame = QStringLiteral("\U0001F3AE");

} // namespace

class KRDiscoverControllerTest : public SignedInTest
{
protected:
    // The mutex guards the state shared with the service. Three topics are featured and gaming is
    // not, so the tests can see that it is left out.
    void SetUp() override
    {
        SignedInTest::SetUp();
        std::lock_guard guard(service().state().mutex);
        service().state().emojiTopics = {topic(QStringLiteral("photos"), kCamera, true),
                                         topic(QStringLiteral("books"), kBooks, true),
                                         topic(QStringLiteral("gaming"), kGame, false),
                                         topic(QStringLiteral("music"), kMusic, true)};
    }

    // A Discover section whose topics have arrived.
    std::unique_ptr<KRDiscoverController> loaded()
    {
        // A timeout is recorded as a failure, but the controller is still returned, so callers
        // need no null check.
        auto discover = std::make_unique<KRDiscoverController>();
        discover->viewDidLoad();
        EXPECT_TRUE(waitFor([&] { return !discover->emojiTopics().isEmpty(); }));
        return discover;
    }
    // An item without text, such as a separator, comes out as an empty string and keeps its place
    // in the list.
    QStringList items(const QComboBox* popup)
    {
        QStringList texts;
        for (int i = 0; i < popup->count(); ++i)
            texts << popup->itemText(i);
        return texts;
    }
    // Waits for the page requests to reach `count`; the last one's path and query.
    QString lastPage(int count)
    {
        // Counts only Discover pages, so requests for topics or pictures do not disturb the
        // numbers.
        const auto pages = [&] {
            QList<RecordedRequest> found;
            for (const RecordedRequest& request : service().requests())
                if (request.path.startsWith(QLatin1String("/hybrid/discover")))
                    found << request;
            return found;
        };
        // Waits for at least `count` and then checks for exactly that many, so a page load too
        // many is reported at once instead of as a timeout.
        EXPECT_TRUE(waitFor([&] { return pages().size() >= count; })) << count;
        const QList<RecordedRequest> found = pages();
        EXPECT_EQ(found.size(), count);
        if (found.isEmpty())
            return {};
        const RecordedRequest& last = found.last();
        // The query is left as it was sent, so a caller can check the escapes in it.
        return last.rawQuery.isEmpty() ? last.path : last.path + QLatin1Char('?') + QString::fromLatin1(last.rawQuery);
    }
};

TEST_F(KRDiscoverControllerTest, ThePopUpOffersTheFeaturedTopicsAndRemembersANewPick)
{
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults.stringForKey(SettingsKeys::FeaturedEmoji).isEmpty());
    const auto discover = loaded();
    // The first item keeps what was stored before the topics came: the default here.
    EXPECT_EQ(items(discover->popupButton()),
              (QStringList{KRDiscoverController::defaultFeaturedEmoji(), kCamera + QStringLiteral(" PHOTOS"),
                           kBooks + QStringLiteral(" BOOKS"), kMusic + QStringLiteral(" MUSIC"), QString(),
                           QStringLiteral("Show More")}));
    // The item's data holds the topic's name, not its label.
    EXPECT_EQ(discover->popupButton()->itemData(1).toString(), QStringLiteral("photos"));

    // Three featured emoji, each once, in some order; never the topic that is not featured.
    const QString picked = defaults.stringForKey(SettingsKeys::FeaturedEmoji);
    // The order is not fixed, so the length is checked: 2 + 2 + 2 = 6 units. With each emoji found
    // once below, there is no room for anything else.
    EXPECT_EQ(picked.size(), kCamera.size() + kBooks.size() + kMusic.size());
    for (const QString& emoji : {kCamera, kBooks, kMusic})
        EXPECT_EQ(picked.count(emoji), 1);
    EXPECT_FALSE(picked.contains(kGame));

    // The next Discover shows that pick first.
    KRDiscoverController next;
    // Read without waiting for the topics, so the list has just the stored pick, the empty item
    // and "Show More".
    next.viewDidLoad();
    EXPECT_EQ(next.popupButton()->itemText(0), picked);
    EXPECT_EQ(items(next.popupButton()).mid(1), (QStringList{QString(), QStringLiteral("Show More")}));
}

TEST_F(KRDiscoverControllerTest, FeaturedPicksTakeEachEmojiOnceAndAtMostThree)
{
    struct Case
    {
        QVariantList topics;
        QString picked;
    };
    // Replaces the random choice by index 0, which makes the picks follow the order of the topics.
    // Four featured emoji then give the first three, and music is left out.
    const auto first = [](int) { return 0; };
    const Case cases[] = {
        {{topic(QStringLiteral("a"), kCamera, true), topic(QStringLiteral("b"), kBooks, true),
          topic(QStringLiteral("c"), kCoffee, true), topic(QStringLiteral("d"), kMusic, true)},
         kCamera + kBooks + kCoffee},
        // The same emoji on two topics counts once.
        {{topic(QStringLiteral("a"), kCamera, true), topic(QStringLiteral("b"), kCamera, true),
          topic(QStringLiteral("c"), kBooks, true)},
         kCamera + kBooks},
        {{topic(QStringLiteral("a"), kGame, false)}, QString()},
        {{}, QString()},
    };
    // In the second case the repeated camera adds nothing, so two emoji come out of three topics.
    // Without featured topics the result is empty.
    for (const Case& c : cases)
        EXPECT_EQ(KRDiscoverController::pickFeaturedEmoji(c.topics, first), c.picked);

    // Nothing featured: the stored pick stays.
    UserDefaults::standard().setObject(kMusic, SettingsKeys::FeaturedEmoji);
    {
        std::lock_guard guard(service().state().mutex);
        service().state().emojiTopics = {topic(QStringLiteral("gaming"), kGame, false)};
    }
    // emojiTopics() also holds topics that are not featured, so the wait in loaded() ends although
    // there is nothing to pick.
    const auto discover = loaded();
    EXPECT_EQ(discover->popupButton()->itemText(0), kMusic);
    EXPECT_EQ(UserDefaults::standard().stringForKey(SettingsKeys::FeaturedEmoji), kMusic);
}

TEST_F(KRDiscoverControllerTest, TopicsSearchAndShowMoreLoadWhatTheyShould)
{
    const auto discover = loaded();
    // The first page is loaded by viewDidLoad() itself, without a selection.
    EXPECT_EQ(lastPage(1), QStringLiteral("/hybrid/discover"));
    EXPECT_TRUE(discover->spinner()->isAnimating());
    // The spinner follows the test clock, so its time is passed without waiting.
    env().clock().advance(KRDiscoverController::kSpinnerMs);
    EXPECT_FALSE(discover->spinner()->isAnimating());

    // Row 0 is the whole page and row 1 is photos, so row 2 is books.
    discover->selectEmojiTopic(2);
    EXPECT_EQ(lastPage(2), QStringLiteral("/hybrid/discover/books"));
    EXPECT_EQ(discover->selectedTopic(), QStringLiteral("books"));
    EXPECT_EQ(discover->statusField()->text(), QStringLiteral("Some recent posts for %1 BOOKS.").arg(kBooks));

    // "Show More" opens the help page; the page and the status stay.
    discover->selectEmojiTopic(discover->popupButton()->count() - 1);
    // The last row is an action and not a topic: the selection goes back to row 2. That it loads
    // no page shows in the next count, which is 3.
    EXPECT_EQ(env().opener().opened(), (QList<QUrl>{QUrl(ServiceHelpURL() + QStringLiteral("/discover-emoji/"))}));
    EXPECT_EQ(discover->popupButton()->currentIndex(), 2);
    EXPECT_EQ(discover->statusField()->text(), QStringLiteral("Some recent posts for %1 BOOKS.").arg(kBooks));

    // The first item is the whole page again.
    discover->selectEmojiTopic(0);
    EXPECT_EQ(lastPage(3), QStringLiteral("/hybrid/discover"));
    EXPECT_EQ(discover->statusField()->text(),
              QStringLiteral("Some recent posts for %1.").arg(KRDiscoverController::defaultFeaturedEmoji()));

    // Search: a space travels as %20; an empty text loads nothing.
    discover->selectEmojiTopic(1);
    EXPECT_EQ(lastPage(4), QStringLiteral("/hybrid/discover/photos"));
    discover->showSearch(nullptr);
    EXPECT_TRUE(discover->isShowingSearch());
    // The field is still empty here. If this loaded a page, the search below would be number 6 and
    // not 5.
    discover->search();
    discover->searchField()->setText(QStringLiteral("cats dogs"));
    discover->search();
    EXPECT_EQ(lastPage(5), QStringLiteral("/hybrid/discover/search?q=cats%20dogs"));

    // Closing the bar goes back to the whole page, and the header says so.
    discover->hideSearch();
    // Photos was selected before the search, and closing the bar does not return to it: topic, row
    // and status all go back to their initial values.
    EXPECT_FALSE(discover->isShowingSearch());
    EXPECT_EQ(lastPage(6), QStringLiteral("/hybrid/discover"));
    EXPECT_TRUE(discover->selectedTopic().isEmpty());
    EXPECT_EQ(discover->popupButton()->currentIndex(), 0);
    EXPECT_EQ(discover->statusField()->text(), KRDiscoverController::initialStatus());
}

TEST_F(KRDiscoverControllerTest, TheTopicsEmojiAreDrawnInColour)
{
    const auto discover = loaded();
    QComboBox* popup = discover->popupButton();
    // Row 1 is the camera with its title. The box takes its preferred size so that the label fits
    // in the picture.
    popup->setCurrentIndex(1);
    popup->resize(popup->sizeHint());
    const QImage shown = popup->grab().toImage();
    // An emoji missing from every installed font is drawn as an empty grey box:
    // a colour emoji font draws the camera in colour.
    int coloured = 0;
    // Grey has a saturation of 0 whatever its brightness, so plain text and an empty box do not
    // count. A pixel of (200, 100, 100) has about 127 and a value of 200, and counts. The limit on
    // the value leaves out nearly black pixels, where a tiny difference already gives a high
    // saturation.
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (pixel.hsvSaturation() > 80 && pixel.value() > 40)
                ++coloured;
        }
    }
    // Asking for more than ten keeps a few stray coloured pixels from passing as an emoji.
    EXPECT_GT(coloured, 10) << "no colour emoji font is installed (fonts-noto-color-emoji)";
}
