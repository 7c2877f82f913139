/*
 * Covers the About window: its version line, its links and the factory that creates it. Links end
 * in the environment's opener, which records the addresses instead of starting a browser, so the
 * tests compare its list. The factory makes the About controller itself and passes other window
 * names to the function it was given.
 */
#include <QLabel>
#include <QPushButton>

#include "shell/app/QBAboutController.h"
#include "shell/app/QBLinkTextField.h"
#include "shell/helpers/AppInfo.h"
#include "tests/support/QuillbyTest.h"

class QBAboutControllerTest : public QuillbyTest
{
};

// Both parts are needed for a version line; if either is missing the text is empty, not half
// filled.
TEST(QBAboutControllerPureTest, VersionText)
{
    EXPECT_EQ(QBAboutController::versionText(QStringLiteral("1.4"), QStringLiteral("210")),
              QStringLiteral("Version 1.4 (210)"));
    EXPECT_EQ(QBAboutController::versionText(QStringLiteral("1.4"), QString()), QString());
    EXPECT_EQ(QBAboutController::versionText(QString(), QStringLiteral("210")), QString());
}

TEST_F(QBAboutControllerTest, AboutWindowShowsTheVersionAndOpensItsLinksInTheBrowser)
{
    QBAboutController about;
    QWidget* window = about.window();
    // A second call must return the same window and not build another one.
    EXPECT_EQ(about.window(), window);
    EXPECT_EQ(about.versionField()->text(),
              QStringLiteral("Version %1 (%2)").arg(AppInfo::shortVersion(), AppInfo::buildVersion()));

    window->findChild<QPushButton*>(QStringLiteral("movieDatabaseButton"))->click();
    auto* attribution = window->findChild<QBLinkTextField*>(QStringLiteral("attributionField"));
    ASSERT_NE(attribution, nullptr);
    // Emitting the signal stands in for a click on the link inside the text.
    emit attribution->linkActivated(QBAboutController::kMovieDatabaseURL);
    // The address is expected twice, once from the button and once from the link.
    EXPECT_EQ(env().opener().opened(),
              (QList<QUrl>{QUrl(QBAboutController::kMovieDatabaseURL), QUrl(QBAboutController::kMovieDatabaseURL)}));

    // A link value that spells an address opens it; one that spells none does nothing.
    env().opener().clear();
    EXPECT_TRUE(QBLinkTextField::openLink(QStringLiteral("https://help.example/page")));
    EXPECT_FALSE(QBLinkTextField::openLink(QStringLiteral("not an address")));
    EXPECT_FALSE(QBLinkTextField::openLink(QString()));
    EXPECT_EQ(env().opener().opened(), QList<QUrl>{QUrl(QStringLiteral("https://help.example/page"))});
}

TEST(QBAboutControllerFactoryTest, MakesTheAboutWindowAndHandsOnTheRest)
{
    int handedOn = 0;
    const auto factory = QBAboutController::toolWindowFactory([&](const QString&, const QVariantMap&) {
        ++handedOn;
        return std::unique_ptr<KRToolWindow>();
    });
    // The temporary pointer lives until the end of this statement, so the raw pointer taken from
    // it is valid for the cast.
    EXPECT_NE(dynamic_cast<QBAboutController*>(factory(KRToolWindows::About, {}).get()), nullptr);
    EXPECT_EQ(handedOn, 0);
    // The null result is the one the lambda returns, and the counter shows it was asked exactly
    // once.
    EXPECT_EQ(factory(KRToolWindows::Photo, {}), nullptr);
    EXPECT_EQ(handedOn, 1);
}
