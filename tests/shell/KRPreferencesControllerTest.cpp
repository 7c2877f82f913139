/*
 * Drives the weblog part of the preferences window against a weblog run by the test itself:
 * finding out from a home page how to sign in, signing in, loading categories, and keeping the
 * controls in step with the shown account. Two plain tests hand bytes straight to the static
 * functions of KRWeblogSettings; the others share a fixture that owns one controller and go
 * through its general pane. Requests are answered later, so a test starts an action, waits for a
 * condition such as the spinner or a recorded call, and then reads widgets, settings and the
 * weblog's calls. Settings are stored per account, which lets the tests prove that one account's
 * changes leave the other's alone.
 */
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "shell/preferences/KRGeneralPane.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/preferences/KRWeblogSettings.h"
#include "shell/preferences/KRWordpressController.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "testing/LocalIndieAuth.h"
#include "tests/shell/LocalWeblogTest.h"

class KRPreferencesControllerTest : public LocalWeblogTest
{
protected:
    void TearDown() override
    {
        // Member destructors run after TearDown, so without this the window and its panes would
        // still be alive while the base class cleans up.
        prefs.reset();
        LocalWeblogTest::TearDown();
    }

    // Replaces the window of an earlier call. The new controller is built before the assignment
    // destroys the old one, so for a moment both exist, and a reference from the earlier call must
    // not be used afterwards.
    KRPreferencesController& makePrefs()
    {
        prefs = std::make_unique<KRPreferencesController>();
        return *prefs;
    }

    // The weblog as a sign-in would have stored it for `account`.
    void storeWeblog(const KRAccount& account, const QString& password)
    {
        // The settings are stored under the account, but the password goes to the keychain under
        // the weblog's username. Two accounts with the same weblog username would therefore read
        // one password.
        KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, account);
        KRSettings::setString(QStringLiteral("WordPress"), SettingsKeys::ExternalBlogApp, account);
        KRSettings::setString(weblog->endpointUrl(), SettingsKeys::ExternalBlogEndpoint, account);
        KRSettings::setString(weblog->blogID(), SettingsKeys::ExternalBlogID, account);
        KRSettings::setString(weblog->username(), SettingsKeys::ExternalBlogUsername, account);
        // A failed ASSERT returns from this helper only: the test is marked as failed, but its
        // body goes on after the call.
        ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, weblog->username(), password));
    }

    // Types the weblog's address without its scheme and confirms it.
    void checkWeblog(KRPreferencesController& p)
    {
        p.generalPane()->weblog()->websiteField()->setText(weblog->siteUrl().mid(QStringLiteral("http://").size()));
        p.generalPane()->weblog()->websiteTextChanged();
        // Read right after the handler returns, so the spinner must start with the request and not
        // with its answer.
        ASSERT_TRUE(p.generalPane()->weblog()->isSpinning());
    }

    // Goes through the fixture's window, so makePrefs must have run. The titles come in menu
    // order, which lets the tests compare the order as well as the content.
    QStringList categoryTitles() const
    {
        QStringList titles;
        for (int i = 0; i < prefs->generalPane()->weblog()->categoryPopup()->count(); ++i)
            titles << prefs->generalPane()->weblog()->categoryPopup()->itemText(i);
        return titles;
    }

    std::unique_ptr<KRPreferencesController> prefs;
};

TEST(KRPreferencesControllerRulesTest, HomePageDecidesHowToSignIn)
{
    using Kind = KRWeblogSettings::Discovery::Kind;
    const QString page = QStringLiteral("https://blog.example/");
    const QByteArray both = "<html><head><link rel=\"micropub\" href=\"/micropub\">"
                            "<link rel=\"EditURI\" href=\"/xmlrpc.php?rsd\"></head></html>";
    const auto viaBoth = KRWeblogSettings::discoveryForHomePage(both, page);
    // The Micropub link comes first in the page and XML-RPC is still chosen, so the kind of link
    // decides and not its position.
    EXPECT_EQ(viaBoth.kind, Kind::XMLRPC);
    EXPECT_EQ(viaBoth.rsdURL, QStringLiteral("https://blog.example/xmlrpc.php?rsd"));
    EXPECT_EQ(KRWeblogSettings::discoveryForHomePage("<link rel=\"micropub\" href=\"/m\">", page).kind,
              Kind::Micropub);
    EXPECT_EQ(KRWeblogSettings::discoveryForHomePage("<p>nothing</p>", page).kind, Kind::None);
    // An empty body counts as a page without links, not as a separate error.
    EXPECT_EQ(KRWeblogSettings::discoveryForHomePage(QByteArray(), page).kind, Kind::None);
}

TEST(KRPreferencesControllerRulesTest, CategoryTermsOfAnAnswer)
{
    using Term = KRWeblogSettings::CategoryTerm;
    // The values are written out as an XML-RPC response and parsed again, so ids and names reach
    // the function with the types the parser gives them, not those of the literals below.
    const auto terms = [](const QVariantList& params) {
        return KRWeblogSettings::categoryTermsFromResponse(
            KRXMLRPCParser::parsedResponseFromData(LocalWeblog::methodResponse(params)));
    };
    // The outer list holds the response's parameters and its single element is the list of terms.
    // Of the six terms three are dropped: one has no id, one has the id "x", which is not a
    // number, and one has the id 12 but no name.
    const QVariantList answer{QVariant(QVariantList{
        QVariantMap{{QStringLiteral("term_id"), QStringLiteral("4")},
                    {QStringLiteral("name"), QStringLiteral("Travel")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("No id")}},
        QVariantMap{{QStringLiteral("term_id"), QStringLiteral("x")},
                    {QStringLiteral("name"), QStringLiteral("Bad id")}},
        QVariantMap{{QStringLiteral("term_id"), QStringLiteral("12")}},
        QVariantMap{{QStringLiteral("term_id"), 2}, {QStringLiteral("name"), QStringLiteral("Life")}},
        QVariantMap{{QStringLiteral("term_id"), QStringLiteral("8")}, {QStringLiteral("name"), QStringLiteral("Tom &amp; Jerry &lt;3")}},
    })};
    // The ids 4, 2 and 8 keep the order of the answer and are not sorted. An id may come as text
    // or as an integer, and entities in names are decoded, so "Tom &amp; Jerry &lt;3" reads "Tom &
    // Jerry <3".
    EXPECT_EQ(terms(answer), (QList<Term>{{QStringLiteral("Travel"), 4}, {QStringLiteral("Life"), 2},
                                          {QStringLiteral("Tom & Jerry <3"), 8}}));
    // A parameter of the wrong type, no parameters and a fault all end in the same empty list, so
    // a caller can't tell them from a weblog without categories.
    EXPECT_TRUE(terms({QStringLiteral("not a list")}).isEmpty());
    EXPECT_TRUE(terms({}).isEmpty());
    EXPECT_TRUE(
        KRWeblogSettings::categoryTermsFromResponse(
            KRXMLRPCParser::parsedResponseFromData(LocalWeblog::faultResponse(403, QStringLiteral("No"))))
            .isEmpty());
}

TEST_F(KRPreferencesControllerTest, WebsiteCheckFindsTheRSDThroughEditURI)
{
    using Link = LocalWeblog::EditLink;
    // The last page offers Micropub besides the relative EditURI link and must still lead to the
    // WordPress sheet.
    const std::pair<Link, bool> pages[] = {
        {Link::Absolute, false}, {Link::Relative, false}, {Link::Relative, true}};
    for (const auto& [editLink, micropub] : pages) {
        weblog->setHomePage(editLink, micropub);
        // A new window for each page: a sheet left open by the page before would satisfy the wait
        // below at once.
        KRPreferencesController& p = makePrefs();
        p.generalPane()->showSettingsForAccount(bob);
        checkWeblog(p);
        ASSERT_TRUE(waitFor([&] { return p.generalPane()->weblog()->wordpressController() != nullptr; }));
        EXPECT_FALSE(p.generalPane()->weblog()->isSpinning());
        EXPECT_EQ(p.generalPane()->weblog()->wordpressController()->rsdURL(), weblog->rsdUrl());
        // The address was typed without its scheme, but the sheet gets the full one.
        EXPECT_EQ(p.generalPane()->weblog()->wordpressController()->websiteURL(), weblog->siteUrl());
        EXPECT_EQ(p.generalPane()->weblog()->wordpressController()->account(), bob);
        // Nothing is stored before a sign-in succeeds.
        EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, bob).isNull());
        EXPECT_TRUE(env().alerts().shown().isEmpty());
    }
}

TEST_F(KRPreferencesControllerTest, SignsInTheShownAccountAndLoadsItsCategories)
{
    KRPreferencesController& p = makePrefs();
    // The window opens on ann, so bob has to be chosen. That ann's endpoint is still null at the
    // end proves that the sign-in stored its results for the shown account and not for the first
    // one.
    EXPECT_EQ(p.generalPane()->selectedAccount(), ann);
    p.generalPane()->showSettingsForAccount(bob);
    checkWeblog(p);
    ASSERT_TRUE(waitFor([&] { return p.generalPane()->weblog()->wordpressController() != nullptr; }));
    KRWordpressController* sheet = p.generalPane()->weblog()->wordpressController();
    sheet->usernameField()->setText(weblog->username());
    sheet->passwordField()->setText(weblog->password());
    sheet->finish();
    // The banner marks the end of a successful sign-in. The settings are read only after it, and
    // by then the sheet is gone.
    ASSERT_TRUE(waitFor([&] { return p.isShowingMessage(); }));
    EXPECT_EQ(p.message(), QStringLiteral("Weblog settings have been updated."));
    EXPECT_EQ(p.generalPane()->weblog()->wordpressController(), nullptr);

    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint, bob), weblog->endpointUrl());
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, bob), weblog->siteUrl());
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogEndpoint, ann).isNull());
    EXPECT_TRUE(p.generalPane()->weblog()->publishWordPressBlog()->isChecked());

    // The category menu fills from "wp.getTerms", in the weblog's order, tagged with the term ids.
    ASSERT_TRUE(waitFor([&] { return p.generalPane()->weblog()->hasLoadedCategories() && !p.generalPane()->weblog()->isSpinning(); }));
    EXPECT_EQ(categoryTitles(), (QStringList{QStringLiteral("Uncategorized"), QStringLiteral("Travel & Food"),
                                             QStringLiteral("Notes")}));
    // Item 1 is "Travel & Food", and its data is the term id 4. The id, not the title, is what
    // gets stored when a category is chosen.
    EXPECT_EQ(p.generalPane()->weblog()->categoryPopup()->itemData(1).toLongLong(), 4);
    // Loading the categories is the last thing the sign-in sets off, so its request is the last
    // call on record.
    const LocalWeblog::Call terms = weblog->calls().last();
    EXPECT_EQ(terms.method, QStringLiteral("wp.getTerms"));
    // The blog id is sent as the integer 7, although the settings keep it as text.
    EXPECT_EQ(terms.params, (QVariantList{qlonglong(7), weblog->username(), weblog->password(),
                                          QStringLiteral("category")}));
    EXPECT_TRUE(p.generalPane()->weblog()->postFormatField()->isEnabled());
    EXPECT_TRUE(p.generalPane()->weblog()->categoryPopup()->isEnabled());
}

TEST_F(KRPreferencesControllerTest, OtherPagesGoToIndieAuthOrAnAlert)
{
    KRPreferencesController& p = makePrefs();
    p.generalPane()->showSettingsForAccount(bob);

    // A Micropub weblog starts the IndieAuth sign-in in the browser.
    LocalIndieAuth indieAuth;
    ASSERT_TRUE(indieAuth.start());
    p.generalPane()->weblog()->websiteField()->setText(indieAuth.siteUrl());
    p.generalPane()->weblog()->websiteTextChanged();
    ASSERT_TRUE(waitFor([&] { return !env().opener().opened().isEmpty(); }));
    // Only the start of the address is compared, since the sign-in's own parameters follow the
    // endpoint.
    EXPECT_TRUE(env().opener().opened().first().toString().startsWith(indieAuth.authorizationEndpoint()));
    EXPECT_EQ(p.generalPane()->weblog()->wordpressController(), nullptr);
    EXPECT_FALSE(p.generalPane()->weblog()->isSpinning());
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    HttpClient::clearSharedConnectionCache();

    // The sign-in begun above is never completed, and KRIndieAuth is one shared object, so it is
    // cleared before the next pages are tried.
    KRIndieAuth::shared().clear();

    // A Micropub link without IndieAuth endpoints, no links at all, and no answer.
    const std::pair<bool, QString> pages[] = {{true, weblog->siteUrl()},
                                              {false, weblog->siteUrl()},
                                              {false, QStringLiteral("http://127.0.0.1:1/")}};
    for (const auto& [micropub, address] : pages) {
        weblog->setHomePage(LocalWeblog::EditLink::None, micropub);
        // Without this the alert of the page before would end the wait below at once.
        env().alerts().clear();
        p.generalPane()->weblog()->websiteField()->setText(address);
        p.generalPane()->weblog()->websiteReturnButtonPressed();
        ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); })) << address.toStdString();
        EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Discovering Settings"));
        EXPECT_EQ(env().alerts().last().message,
                  QStringLiteral("Could not find the XML-RPC endpoint or Micropub API for your weblog."));
        EXPECT_FALSE(p.generalPane()->weblog()->isSpinning());
        EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::ExternalBlogURL, bob).isNull());
    }
}

TEST_F(KRPreferencesControllerTest, CategoriesFollowTheWeblogAtEveryActivation)
{
    // Stored for ann, because that is the account a new window shows.
    storeWeblog(ann, weblog->password());
    KRSettings::setString(QStringLiteral("9"), SettingsKeys::ExternalBlogCategory, ann);
    KRPreferencesController& p = makePrefs();
    p.windowDidBecomeKey();
    ASSERT_TRUE(waitFor([&] { return p.generalPane()->weblog()->hasLoadedCategories() && !p.generalPane()->weblog()->isSpinning(); }));
    // The stored category "9" is matched against the item data, which selects "Notes", the third
    // item.
    EXPECT_EQ(p.generalPane()->weblog()->categoryPopup()->currentText(), QStringLiteral("Notes"));

    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the handler is
    // called directly. Index 1 carries the id 4, stored as the text "4".
    p.generalPane()->weblog()->categoryPopup()->setCurrentIndex(1);
    p.generalPane()->weblog()->categoryChanged();
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogCategory, ann), QStringLiteral("4"));
    p.generalPane()->weblog()->postFormatPopup()->setCurrentIndex(p.generalPane()->weblog()->postFormatPopup()->findText(QStringLiteral("Status")));
    p.generalPane()->weblog()->postFormatChanged();
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::ExternalBlogFormat, ann), QStringLiteral("Status"));

    // A category removed on the weblog leaves nothing selected.
    weblog->setCategories({{9, QStringLiteral("Notes")}, {12, QStringLiteral("Photos")}});
    p.windowDidBecomeKey();
    // The menu was already loaded once, so the wait looks for "Photos", a title that only the new
    // answer contains.
    ASSERT_TRUE(
        waitFor([&] { return !p.generalPane()->weblog()->isSpinning() && categoryTitles().contains(QStringLiteral("Photos")); }));
    EXPECT_EQ(categoryTitles(), (QStringList{QStringLiteral("Notes"), QStringLiteral("Photos")}));
    // The stored category is 4 and the new list has 9 and 12. No item is chosen in its place,
    // since that would show a category the account doesn't have set.
    EXPECT_EQ(p.generalPane()->weblog()->categoryPopup()->currentIndex(), -1);

    // A refused request empties the menu without a message.
    ASSERT_TRUE(
        KeychainStore::write(KeychainServices::ExternalBlog, weblog->username(), QStringLiteral("changed")));
    // Counted before the request, so the wait needs a new call as well as a still spinner; a still
    // spinner alone could be the state from before.
    const int calls = weblog->calls().size();
    p.generalPane()->weblog()->loadCategories();
    ASSERT_TRUE(waitFor([&] { return weblog->calls().size() > calls && !p.generalPane()->weblog()->isSpinning(); }));
    EXPECT_EQ(p.generalPane()->weblog()->categoryPopup()->count(), 0);
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // Without a stored password nothing is asked.
    KeychainStore::remove(KeychainServices::ExternalBlog, weblog->username());
    p.generalPane()->weblog()->loadCategories();
    EXPECT_FALSE(p.generalPane()->weblog()->isSpinning());
    // The one call beyond the earlier count is the refused request; the load without a password
    // added none.
    EXPECT_EQ(weblog->calls().size(), calls + 1);
}

TEST_F(KRPreferencesControllerTest, ControlsFollowTheShownAccount)
{
    // Bob prefers an external WordPress blog. Ann has another app stored but no preference, so for
    // her the hosted blog is checked and the weblog controls are off.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred, bob);
    KRSettings::setString(QStringLiteral("WordPress"), SettingsKeys::ExternalBlogApp, bob);
    KRSettings::setString(QStringLiteral("https://bob.example/"), SettingsKeys::ExternalBlogURL, bob);
    KRSettings::setString(QStringLiteral("Other"), SettingsKeys::ExternalBlogApp, ann);

    KRPreferencesController& p = makePrefs();
    EXPECT_TRUE(p.generalPane()->weblog()->publishHostedBlog()->isChecked());
    EXPECT_FALSE(p.generalPane()->weblog()->websiteField()->isEnabled());
    EXPECT_FALSE(p.generalPane()->weblog()->postFormatField()->isEnabled());

    p.generalPane()->showSettingsForAccount(bob);
    EXPECT_EQ(p.generalPane()->weblog()->websiteField()->text(), QStringLiteral("https://bob.example/"));
    EXPECT_TRUE(p.generalPane()->weblog()->publishWordPressBlog()->isChecked());
    EXPECT_FALSE(p.generalPane()->weblog()->isShowingWordPressMenus());
    // The menus appear after a delay measured on the test's clock, so they are still missing just
    // before this step and no real time passes.
    env().clock().advance(500);
    EXPECT_TRUE(p.generalPane()->weblog()->isShowingWordPressMenus());
    EXPECT_TRUE(p.generalPane()->weblog()->postFormatField()->isEnabled());
    EXPECT_TRUE(p.generalPane()->weblog()->categoryField()->isEnabled());

    // A weblog that is not WordPress: the menus are enabled with the choice, their labels are not.
    p.generalPane()->showSettingsForAccount(ann);
    env().clock().advance(500);
    p.generalPane()->weblog()->setWordPressBlog();
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    EXPECT_TRUE(p.generalPane()->weblog()->postFormatPopup()->isEnabled());
    EXPECT_TRUE(p.generalPane()->weblog()->categoryPopup()->isEnabled());
    EXPECT_FALSE(p.generalPane()->weblog()->postFormatField()->isEnabled());
    EXPECT_FALSE(p.generalPane()->weblog()->categoryField()->isEnabled());
    p.generalPane()->weblog()->setHostedBlog();
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, ann));
    EXPECT_FALSE(p.generalPane()->weblog()->websiteField()->isEnabled());

    // The return button follows the text; Return in an empty field asks nothing.
    p.generalPane()->weblog()->setWordPressBlog();
    p.generalPane()->weblog()->websiteField()->clear();
    // Real key events are used here, so the field's own signals must lead to the handlers, which
    // the tests above call directly.
    QTest::keyClicks(p.generalPane()->weblog()->websiteField(), QStringLiteral("b"));
    EXPECT_TRUE(p.generalPane()->weblog()->isWebsiteReturnButtonShown());
    QTest::keyClick(p.generalPane()->weblog()->websiteField(), Qt::Key_Backspace);
    EXPECT_FALSE(p.generalPane()->weblog()->isWebsiteReturnButtonShown());
    QTest::keyClick(p.generalPane()->weblog()->websiteField(), Qt::Key_Return);
    EXPECT_FALSE(p.generalPane()->weblog()->isSpinning());
    // Counts from the start of the test: switching accounts and choosing a blog kind sent nothing
    // to the weblog either.
    EXPECT_TRUE(weblog->server().requests().isEmpty());

    // Coming back to the window shows the first account again.
    p.generalPane()->showSettingsForAccount(bob);
    p.windowDidBecomeKey();
    p.windowDidBecomeKey();
    EXPECT_EQ(p.generalPane()->selectedAccount(), ann);
}

TEST_F(KRPreferencesControllerTest, BannerShowsTheLatestMessage)
{
    KRPreferencesController& p = makePrefs();
    EXPECT_FALSE(p.isShowingMessage());
    p.showMessage(QStringLiteral("One"));
    // The second message replaces the first at once; messages do not wait in a queue.
    p.showMessage(QStringLiteral("Two"));
    EXPECT_TRUE(p.isShowingMessage());
    EXPECT_EQ(p.message(), QStringLiteral("Two"));
}
