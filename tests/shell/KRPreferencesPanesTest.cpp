/*
 * Exercises the panes of the preferences window and the window itself: accounts, text size,
 * journal name, notes key, backups, the AI setting, keyboard use and closing. Tests act through
 * widgets, key events or pane methods and read the outcome from the widgets, the stored settings,
 * the keychain, the requests the test service recorded and the notifications gathered by a small
 * observer. Delays run on a clock the test advances by hand, while network answers are awaited
 * with waitFor. Tests that send keys to a focused widget first show and activate the window. The
 * fixture owns the window and removes the keychain entries of its two accounts.
 */
#include <memory>

#include <zbar.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "platform/HttpClient.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/preferences/KRBackupsPane.h"
#include "shell/preferences/KRGeneralPane.h"
#include "shell/preferences/KRNotesPane.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/preferences/KRRobotsPane.h"
#include "shell/preferences/KRWeblogSettings.h"
#include "shell/seams/KRBackupsStandIn.h"
#include "shell/views/KRAccountsCollectionView.h"
#include "shell/views/KRBlogsController.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"
#include "tests/support/ScriptedSavePanel.h"

using Pane = KRPreferencesController::Pane;

namespace {

using namespace zbar;

// The text a QR reader finds in `image`; empty when it finds none.
QByteArray decodeQRCode(const QImage& image)
{
    // The reader is given one brightness byte per pixel, the layout that "Y800" names below, so
    // colour and alpha have to go first.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // ZBAR_NONE addresses all symbol kinds at once. Switching them off must come before QR is
    // switched on, or QR would go off with the rest.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, unsigned(gray.width()), unsigned(gray.height()));
    // Without a cleanup handler the library neither copies nor frees the pixels, so the buffer has
    // to live until the image is destroyed below.
    zbar_image_set_data(zimage, pixels.constData(), unsigned(pixels.size()), nullptr);
    QByteArray found;
    // The result is the number of symbols found, or negative on an error. Both zero and an error
    // leave the text empty.
    if (zbar_scan_image(scanner, zimage) > 0) {
        const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage);
        // Copied with its length before the image is destroyed, because the symbol's data belongs
        // to the library and goes with the image.
        found = QByteArray(zbar_symbol_get_data(symbol), int(zbar_symbol_get_data_length(symbol)));
    }
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return found;
}

// Every notification of the names asked for, in order.
class Posted : public QObject
{
public:
    explicit Posted(const QStringList& names)
    {
        // The names share one list, so a test can also check the order in which different
        // notifications came. The observer keeps a pointer to this object.
        for (const QString& name : names)
            NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) { seen << n.name; });
    }
    // Grows until a test clears it, so a test that counts from a certain step has to clear it
    // there first.
    QStringList seen;
};

} // namespace

class KRPreferencesPanesTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // Test processes share one keyring: names of this process's own.
        const qint64 pid = QCoreApplication::applicationPid();
        // For process 4711 the accounts are "ann-4711" and "bob-4711". No account is signed in
        // here; a test signs in those it needs.
        ann = QStringLiteral("ann-%1").arg(pid);
        bob = QStringLiteral("bob-%1").arg(pid);
        // The plus sign and the slash are there on purpose: both must be percent-encoded in a
        // query, and a bare plus would be read there as a space.
        annToken = QStringLiteral("tok+ann/%1").arg(pid);
    }
    void TearDown() override
    {
        prefs.reset();
        // The keyring outlasts the process, so entries are removed after each test, also for names
        // that the test never wrote.
        for (const QString& name : {ann, bob}) {
            KeychainStore::remove(KeychainServices::Service, name);
            KeychainStore::remove(KeychainServices::ExternalMicropub, name);
        }
        KeychainStore::remove(KeychainServices::ExternalBlog, weblogUser());
        QuillbyTest::TearDown();
    }

    KRPreferencesController& makePrefs()
    {
        // The window from an earlier call is destroyed here, so references to it or to its widgets
        // must not be used any more.
        prefs = std::make_unique<KRPreferencesController>();
        return *prefs;
    }
    QString weblogUser() const { return QStringLiteral("writer-%1").arg(ann); }
    int requestCount(const char* method, const char* path)
    {
        return env().service().count(QString::fromLatin1(method), QString::fromLatin1(path));
    }
    void setServiceAI(bool on)
    {
        ServiceState& state = env().service().state();
        // The service's state carries its own mutex, which has to be held while an account's entry
        // is changed.
        std::lock_guard guard(state.mutex);
        state.accountsByToken[annToken].insert(QStringLiteral("is_using_ai"), on);
    }

    QString ann;
    QString bob;
    QString annToken;
    std::unique_ptr<KRPreferencesController> prefs;
};

TEST_F(KRPreferencesPanesTest, ToolbarSwitchesPanesAndHidesTheNotesKeyOnLeaving)
{
    ASSERT_TRUE(KeychainStore::write(KeychainServices::Notes, QString(), QStringLiteral("qkey0123abcd")));
    KRPreferencesController& p = makePrefs();
    EXPECT_EQ(p.currentPane(), Pane::General);
    EXPECT_TRUE(p.paneAction(Pane::General)->isChecked());
    // General is already shown, so it comes last; that way each trigger really changes the pane.
    for (const Pane pane : {Pane::Notes, Pane::Backups, Pane::Robots, Pane::General}) {
        p.paneAction(pane)->trigger();
        EXPECT_EQ(p.currentPane(), pane);
        EXPECT_TRUE(p.paneAction(pane)->isChecked());
    }

    p.paneAction(Pane::Notes)->trigger();
    p.notesPane()->showSecretKey();
    ASSERT_TRUE(p.notesPane()->isShowingSecretKey());
    p.paneAction(Pane::Backups)->trigger();
    EXPECT_FALSE(p.notesPane()->isShowingSecretKey());
    // Leaving the pane empties the field as well, so the key doesn't stay behind in a hidden
    // widget.
    EXPECT_TRUE(p.notesPane()->notesKeyField()->text().isEmpty());

    // Closing the window hides it too.
    p.paneAction(Pane::Notes)->trigger();
    p.show();
    p.notesPane()->showSecretKey();
    ASSERT_TRUE(p.notesPane()->isShowingSecretKey());
    p.close();
    EXPECT_FALSE(p.notesPane()->isShowingSecretKey());
    EXPECT_EQ(p.notesPane()->showNotesKeyButton()->text(), QStringLiteral("Show Secret Key"));
    // TearDown does not cover the Notes service, so the test removes its key itself.
    KeychainStore::remove(KeychainServices::Notes, QString());
}

TEST_F(KRPreferencesPanesTest, LargeTextSignsThePagesInWithTheNewSizeThenRefreshes)
{
    env().signIn(ann, annToken);
    Posted posted({ShellNotifications::RefreshTimeline});
    // As the program registers it at launch.
    UserDefaults::standard().registerDefaults({{SettingsKeys::TextSize, 15}});
    KRPreferencesController& p = makePrefs();
    // No size is stored, so the registered default of 15 decides, and that is the item "Medium".
    EXPECT_EQ(p.generalPane()->textSizePopup()->currentText(), QStringLiteral("Medium"));

    p.generalPane()->textSizePopup()->setCurrentIndex(p.generalPane()->textSizePopup()->findText(QStringLiteral("Large")));
    p.generalPane()->textSizeChanged();
    EXPECT_EQ(UserDefaults::standard().integerForKey(SettingsKeys::TextSize), 17);
    // The refresh comes after the sign-in, so once it is seen the request must be on record and
    // can be counted without another wait.
    ASSERT_TRUE(waitFor([&] { return !posted.seen.isEmpty(); }));
    const auto signIns = env().service().requests(QStringLiteral("GET"), QStringLiteral("/hybrid/signin"));
    ASSERT_EQ(signIns.size(), 1);
    // A token such as "tok+ann/4711" has to arrive as "tok%2Bann%2F4711". The raw query is
    // compared, since a decoded one would hide a missing encoding.
    EXPECT_EQ(signIns[0].rawQuery, "token=" + QUrl::toPercentEncoding(annToken) + "&fontsize=17&plainjs=1");
    // The service client's headers stay out of it: the token travels in the query only.
    EXPECT_FALSE(signIns[0].hasHeader("authorization"));

    // Without a token nothing is sent, and the timeline still refreshes.
    KeychainStore::remove(KeychainServices::Service, ann);
    p.generalPane()->textSizePopup()->setCurrentIndex(p.generalPane()->textSizePopup()->findText(QStringLiteral("Tiny")));
    p.generalPane()->textSizeChanged();
    // Checked without waiting: with no request to wait for, the refresh is posted before
    // textSizeChanged returns.
    EXPECT_EQ(posted.seen.size(), 2);
    EXPECT_EQ(requestCount("GET", "/hybrid/signin"), 1);

    // A stored size no item has leaves the menu without a selection.
    UserDefaults::standard().setObject(14, SettingsKeys::TextSize);
    // The menu reads the stored size when a window is built, hence a new one. The size 14 is not
    // rounded to the nearby 15.
    EXPECT_EQ(makePrefs().generalPane()->textSizePopup()->currentIndex(), -1);
}

TEST_F(KRPreferencesPanesTest, DayOneJournalIsKeptPerAccountAndConfirmedWhenChanged)
{
    const KRAccount first = env().signIn(ann, annToken);
    const KRAccount second = env().signIn(bob, QStringLiteral("tok-bob"));
    KRSettings::setString(QStringLiteral("Travel"), SettingsKeys::DayOneJournalName, second);
    KRPreferencesController& p = makePrefs();
    EXPECT_EQ(p.generalPane()->selectedAccount(), first);
    EXPECT_TRUE(p.generalPane()->dayOneJournalNameField()->text().isEmpty());

    struct Save
    {
        const char* text;
        const char* message; // nullptr: the banner keeps what it showed
    };
    // The order matters, since each save is judged against the one before: from nothing to an
    // empty name, to "Notes", to the same name again, and back to empty. A name never stored and a
    // stored empty name are thus different states.
    const Save saves[] = {
        // Nothing stored yet: even an empty name confirms.
        {"", "Day One will import to the default journal (first in list)."},
        {"Notes", "Day One will import to \"Notes\". Make sure it exists."},
        {"Notes", nullptr},
        {"", "Day One will import to the default journal (first in list)."},
    };
    // Carries the expected banner over to the next save, so a save that should stay silent is
    // checked against the text shown before it.
    QString shown;
    for (const Save& save : saves) {
        p.generalPane()->dayOneJournalNameField()->setText(QString::fromUtf8(save.text));
        p.generalPane()->saveDayOneJournal();
        // Lets pending events run, so that a banner appearing late would be noticed too.
        QCoreApplication::processEvents();
        if (save.message)
            shown = QString::fromUtf8(save.message);
        EXPECT_EQ(p.message(), shown) << save.text;
        EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, first), QString::fromUtf8(save.text));
        EXPECT_FALSE(p.generalPane()->dayOneReturnButton()->isVisible());
    }
    p.generalPane()->accountsList()->setCurrentRow(1);
    p.generalPane()->showSettingsForAccount(second);
    EXPECT_EQ(p.generalPane()->dayOneJournalNameField()->text(), QStringLiteral("Travel"));
    // Ann's four saves have left bob's name as it was.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, second), QStringLiteral("Travel"));
}

TEST_F(KRPreferencesPanesTest, PlusOrNoAccountLeavesNothingToEdit)
{
    {
        KRPreferencesController& p = makePrefs();
        // With nobody signed in the list still has one item, the "+".
        ASSERT_EQ(p.generalPane()->accounts().size(), 1);
        EXPECT_FALSE(p.generalPane()->canEditSelectedAccount());
        EXPECT_FALSE(p.generalPane()->dayOneJournalNameField()->isEnabled());
        EXPECT_FALSE(p.generalPane()->weblog()->publishHostedBlog()->isEnabled());
        EXPECT_FALSE(p.robotsPane()->robotsGlobalCheckbox()->isEnabled());
        p.generalPane()->dayOneJournalNameField()->setText(QStringLiteral("Lost"));
        p.generalPane()->saveDayOneJournal();
        // The filter keeps keys that contain the name anywhere, so a key with an account's name
        // joined to it would be found as well.
        EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().keys().filter(SettingsKeys::DayOneJournalName).isEmpty());
    }

    const KRAccount first = env().signIn(ann, annToken);
    KRPreferencesController& p = makePrefs();
    EXPECT_TRUE(p.generalPane()->canEditSelectedAccount());
    EXPECT_TRUE(p.generalPane()->dayOneJournalNameField()->isEnabled());
    // "+" opens the sign-in page and leaves the controls off until an account is chosen.
    p.generalPane()->accountsList()->setCurrentRow(1);
    // Moving the row from code is not a click, so the signal is emitted by hand. With one account
    // in row 0, row 1 is the "+".
    p.generalPane()->accountsList()->itemClicked(p.generalPane()->accountsList()->item(1));
    EXPECT_EQ(env().opener().opened().size(), 1);
    // The selected account and the permission to edit are separate: while "+" is highlighted, ann
    // is still the selected account but nothing may be written for her.
    EXPECT_EQ(p.generalPane()->selectedAccount(), first);
    EXPECT_FALSE(p.generalPane()->canEditSelectedAccount());
    EXPECT_FALSE(p.generalPane()->dayOneJournalNameField()->isEnabled());
    EXPECT_FALSE(p.generalPane()->weblog()->publishWordPressBlog()->isEnabled());
    // Called directly, past the disabled button. Without a check in the handler itself this would
    // change ann's preference.
    p.generalPane()->weblog()->setWordPressBlog();
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::ExternalBlogIsPreferred, first));
    p.generalPane()->accountsList()->setCurrentRow(0);
    p.generalPane()->accountsList()->itemClicked(p.generalPane()->accountsList()->item(0));
    EXPECT_TRUE(p.generalPane()->dayOneJournalNameField()->isEnabled());
}

TEST_F(KRPreferencesPanesTest, RemovingAnAccountTakesItsSecretsAndTheLastOneSignsOut)
{
    const KRAccount first = env().signIn(ann, annToken);
    const KRAccount second = env().signIn(bob, QStringLiteral("tok-bob"));
    // The weblog password is filed under the weblog's username, not the account's, so the removal
    // has to read this setting to find it. The Micropub token is filed under the account's own
    // name.
    KRSettings::setString(weblogUser(), SettingsKeys::ExternalBlogUsername, second);
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalBlog, weblogUser(), QStringLiteral("pw")));
    ASSERT_TRUE(KeychainStore::write(KeychainServices::ExternalMicropub, bob, QStringLiteral("bearer")));
    KRSettings::setString(QStringLiteral("Travel"), SettingsKeys::DayOneJournalName, second);
    Posted posted({ShellNotifications::RefreshAccounts, ShellNotifications::SignOut});
    KRPreferencesController& p = makePrefs();
    const auto removeAsked = [&] {
        // The list is passed as the sender, because the pane reacts to this notification only when
        // it comes from its own accounts list.
        NotificationCenter::defaultCenter().post(QStringLiteral("KRRemoveAccount"), p.generalPane()->accountsList());
    };

    // Only the accounts list asks.
    NotificationCenter::defaultCenter().post(QStringLiteral("KRRemoveAccount"), nullptr);
    EXPECT_TRUE(env().alerts().shown().isEmpty());

    // The second button is Cancel, so the first request must leave both accounts and post nothing.
    env().alerts().answerNext(Alerts::kSecondButton);
    removeAsked();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Remove @%1?").arg(ann));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral("This account will be removed from the application. You can add it back later by "
                             "clicking \"+\"."));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Remove"), QStringLiteral("Cancel")}));
    EXPECT_EQ(env().alerts().last().window, &p);
    EXPECT_EQ(KRSettings::accounts().size(), 2);
    EXPECT_TRUE(posted.seen.isEmpty());

    // The menu was opened on the second item: that account goes, whichever one the pane shows.
    p.generalPane()->accountsList()->setCurrentRow(1);
    // No answer is queued this time, so the test relies on the alerts choosing Remove by
    // themselves.
    removeAsked();
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Remove @%1?").arg(bob));
    EXPECT_EQ(KRSettings::accounts(), QList<KRAccount>{first});
    // The status must be exactly NotFound; an entry that merely could not be read would not count
    // as removed.
    for (const auto& [service, name] : {std::pair{KeychainServices::Service, bob},
                                        std::pair{KeychainServices::ExternalBlog, weblogUser()},
                                        std::pair{KeychainServices::ExternalMicropub, bob}})
        EXPECT_EQ(KeychainStore::read(service, name).status, KeychainStore::Status::NotFound) << qPrintable(service);
    EXPECT_TRUE(KeychainStore::read(KeychainServices::Service, ann).found());
    // Its other settings stay for a later sign-in.
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, second), QStringLiteral("Travel"));
    EXPECT_EQ(posted.seen, QStringList{ShellNotifications::RefreshAccounts});
    // One account and the "+" are left.
    EXPECT_EQ(p.generalPane()->accounts().size(), 2);
    EXPECT_EQ(p.generalPane()->selectedAccount(), first);

    posted.seen.clear();
    removeAsked();
    EXPECT_TRUE(KRSettings::accounts().isEmpty());
    EXPECT_FALSE(KeychainStore::read(KeychainServices::Service, ann).found());
    // The sign-out is posted before the refresh of the accounts, and only when the last account
    // goes: removing bob posted the refresh alone.
    EXPECT_EQ(posted.seen, (QStringList{ShellNotifications::SignOut, ShellNotifications::RefreshAccounts}));
    EXPECT_FALSE(p.generalPane()->canEditSelectedAccount());
    // With only "+" left there is nothing to remove.
    removeAsked();
    // The three alerts are the cancelled one, bob's and ann's; the last request shows none.
    EXPECT_EQ(env().alerts().shown().size(), 3);
}

TEST_F(KRPreferencesPanesTest, NotesKeyShowsAsTextAndAQRCodeAndSavesToAPrivateFile)
{
    // Four letters and 16 hex digits repeated four times make a key of 68 characters.
    const QString key = QStringLiteral("qkey") + QString(QStringLiteral("0123456789abcdef")).repeated(4);
    ASSERT_TRUE(KeychainStore::write(KeychainServices::Notes, QString(), key));
    // Stored as off, so that the click below has to turn it on and the stored value visibly
    // changes.
    UserDefaults::standard().setObject(false, SettingsKeys::SaveNotesToFolder);
    KRPreferencesController& p = makePrefs();
    p.showNotesPane();
    EXPECT_FALSE(p.notesPane()->notesFolderCheckbox()->isChecked());
    p.notesPane()->notesFolderCheckbox()->click();
    EXPECT_TRUE(UserDefaults::standard().boolForKey(SettingsKeys::SaveNotesToFolder));
    // No cloud store here: shown off, disabled, with the reason.
    EXPECT_FALSE(p.notesPane()->notesCloudCheckbox()->isChecked());
    EXPECT_FALSE(p.notesPane()->notesCloudCheckbox()->isEnabled());
    EXPECT_FALSE(p.notesPane()->notesCloudReason()->text().isEmpty());

    EXPECT_FALSE(p.notesPane()->isShowingSecretKey());
    p.notesPane()->showNotesKeyButton()->click();
    ASSERT_TRUE(p.notesPane()->isShowingSecretKey());
    EXPECT_EQ(p.notesPane()->notesKeyField()->text(), key);
    // isHidden() tells the widget's own state, so the check holds whether or not the window around
    // it is on the screen.
    EXPECT_FALSE(p.notesPane()->qrCodeView()->isHidden());
    EXPECT_FALSE(p.notesPane()->qrCodeArrow()->isHidden());
    EXPECT_FALSE(p.notesPane()->qrCodeInfo()->isHidden());
    EXPECT_EQ(p.notesPane()->showNotesKeyButton()->text(), QStringLiteral("Hide Secret Key"));
    const QImage shown = p.notesPane()->qrCodeView()->pixmap().toImage();
    // The picture has twice as many pixels across as the view is wide, for example 300 for a view
    // of 150, so the code's small squares stay sharp on a dense display.
    EXPECT_EQ(shown.width(), 2 * p.notesPane()->qrCodeView()->width());
    EXPECT_EQ(decodeQRCode(shown), "vardle://qrcode/" + key.toUtf8());

    p.notesPane()->showNotesKeyButton()->click();
    EXPECT_FALSE(p.notesPane()->isShowingSecretKey());
    EXPECT_TRUE(p.notesPane()->notesKeyField()->text().isEmpty());
    EXPECT_TRUE(p.notesPane()->qrCodeView()->isHidden() && p.notesPane()->qrCodeArrow()->isHidden() && p.notesPane()->qrCodeInfo()->isHidden());

    ScriptedSavePanel panel;
    const QString path = env().home() + QStringLiteral("/key.txt");
    panel.answerNext(QString()); // cancelled
    p.notesPane()->saveSecretKey();
    // A cancelled panel must leave no file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(path));
    panel.answerNext(path);
    p.notesPane()->saveSecretKey();
    ASSERT_EQ(panel.asked().size(), 2);
    EXPECT_EQ(panel.asked()[0].proposedName, QStringLiteral("quillby_notes_key.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), key.toUtf8());
    // Compared for equality, so a permission for the group or for others would fail the test. Qt
    // reports the current user's rights besides the owner's, which is why both pairs are listed.
    EXPECT_EQ(file.permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Without a key there is nothing to show or save.
    KeychainStore::remove(KeychainServices::Notes, QString());
    qb_resetPasswordBackOff();
    p.notesPane()->showSecretKey();
    EXPECT_FALSE(p.notesPane()->isShowingSecretKey());
    p.notesPane()->saveSecretKey();
    // The count is unchanged, so the key is looked up before the panel opens and the user is not
    // asked for a place to save nothing.
    EXPECT_EQ(panel.asked().size(), 2);
}

TEST(KRPreferencesRulesTest, QRCodeOfAPayloadReadsBack)
{
    // The short payload has the form the notes pane uses; the one of 600 bytes needs a far larger
    // code with many more squares.
    for (const QByteArray& payload : {QByteArray("vardle://qrcode/qkey00"), QByteArray(600, 'f')}) {
        const QImage code = KRNotesPane::qrCodeImage(payload);
        ASSERT_FALSE(code.isNull());
        // The image is enlarged to give the reader more pixels per square. scaled() doesn't smooth
        // by default, so the edges stay hard.
        EXPECT_EQ(decodeQRCode(code.scaled(code.width() * 4, code.height() * 4)), payload);
    }
}

TEST_F(KRPreferencesPanesTest, BackupsPaneFollowsTheBackupsAndAsksThemToCancel)
{
    UserDefaults::standard().setObject(0, SettingsKeys::BackupsToKeep);
    UserDefaults::standard().setObject(true, SettingsKeys::SaveBackupsToFolder);
    KRBackupsStandIn backups;
    KRPreferencesController& p = makePrefs();
    p.showBackupPane();
    // The stored 0 is no number the menu can show, and it appears as "2".
    EXPECT_EQ(p.backupsPane()->backupRecentsPopup()->currentText(), QStringLiteral("2"));
    EXPECT_TRUE(p.backupsPane()->backupRecentsPopup()->isEnabled());
    // None made yet, backups on: the first one comes five minutes from now.
    EXPECT_FALSE(p.backupsPane()->backupDateField()->isHidden());
    // 300 seconds are the five minutes. The expected text uses the pane's own formatting and the
    // test's clock, so neither the locale nor the real time matters.
    EXPECT_EQ(p.backupsPane()->backupDateField()->text(),
              QStringLiteral("Next backup: ") +
                  KRBackupsPane::localizedBackupDateString(env().clock().now().addSecs(300)));
    EXPECT_TRUE(p.backupsPane()->backupProgressBar()->isHidden());
    EXPECT_TRUE(p.backupsPane()->backupCancelButton()->isHidden());

    backups.begin();
    EXPECT_FALSE(p.backupsPane()->backupProgressBar()->isHidden());
    // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator, which suits a
    // backup whose extent is not known yet.
    EXPECT_EQ(p.backupsPane()->backupProgressBar()->maximum(), 0); // busy while starting
    EXPECT_EQ(p.backupsPane()->backupStatusField()->text(), QStringLiteral("Starting backup..."));
    EXPECT_FALSE(p.backupsPane()->backupCancelButton()->isHidden());
    backups.setStatus(QStringLiteral("Downloading uploads..."));
    backups.reportProgress(0.5);
    EXPECT_GT(p.backupsPane()->backupProgressBar()->maximum(), 0);
    // The ratio is compared because the bar's scale is the pane's own affair: with a maximum of
    // 1000 the value would be 500.
    EXPECT_EQ(double(p.backupsPane()->backupProgressBar()->value()) / p.backupsPane()->backupProgressBar()->maximum(), 0.5);
    EXPECT_EQ(p.backupsPane()->backupStatusField()->text(), QStringLiteral("Downloading uploads..."));

    // Cancel asks the backups, which stop and say so.
    p.backupsPane()->backupCancelButton()->click();
    // The pane passes on a single request. The progress controls are gone by the time click()
    // returns, so no wait is needed.
    EXPECT_EQ(backups.cancelRequests(), 1);
    EXPECT_TRUE(p.backupsPane()->backupProgressBar()->isHidden());
    EXPECT_TRUE(p.backupsPane()->backupStatusField()->isHidden());
    EXPECT_TRUE(p.backupsPane()->backupCancelButton()->isHidden());

    // A full bar shows for a second, also while another pane is shown.
    p.showGeneralPane();
    backups.begin();
    backups.reportProgress(1.0);
    EXPECT_FALSE(p.backupsPane()->backupProgressBar()->isHidden());
    EXPECT_EQ(p.backupsPane()->backupProgressBar()->value(), p.backupsPane()->backupProgressBar()->maximum());
    // The full bar goes away by a timer on the test's clock, before the backup reports its end.
    // The value also returns to 0, so the next backup does not start with a full bar.
    env().clock().advance(1000);
    EXPECT_TRUE(p.backupsPane()->backupProgressBar()->isHidden());
    EXPECT_EQ(p.backupsPane()->backupProgressBar()->value(), 0);
    EXPECT_TRUE(p.backupsPane()->backupStatusField()->isHidden());
    EXPECT_TRUE(p.backupsPane()->backupCancelButton()->isHidden());
    // The end of the backup comes after the bar has gone. It must not bring the bar back, but it
    // does change the date line from the next backup to the last one.
    backups.finish(true);
    EXPECT_TRUE(p.backupsPane()->backupProgressBar()->isHidden());
    EXPECT_EQ(p.backupsPane()->backupDateField()->text(),
              QStringLiteral("Last backup: ") + KRBackupsPane::localizedBackupDateString(env().clock().now()));

    // Switching backups off keeps the last date's line, disables the menu and stops nothing.
    p.showBackupPane();
    p.backupsPane()->backupFolderCheckbox()->click();
    EXPECT_FALSE(UserDefaults::standard().boolForKey(SettingsKeys::SaveBackupsToFolder));
    EXPECT_FALSE(p.backupsPane()->backupRecentsPopup()->isEnabled());
    EXPECT_FALSE(p.backupsPane()->backupDateField()->isHidden());
    // With backups off and no last date there is nothing to tell, so the line disappears. The pane
    // reads the date again when it is shown, hence the call below.
    UserDefaults::standard().removeObjectForKey(SettingsKeys::LastBackupDate);
    p.showBackupPane();
    EXPECT_TRUE(p.backupsPane()->backupDateField()->isHidden());

    p.backupsPane()->backupRecentsPopup()->setCurrentIndex(p.backupsPane()->backupRecentsPopup()->findText(QStringLiteral("5")));
    // setCurrentIndex() does not emit activated(), so it is emitted here as a user's choice would
    // do. The title "5" is stored as the number 5.
    p.backupsPane()->backupRecentsPopup()->activated(p.backupsPane()->backupRecentsPopup()->currentIndex());
    EXPECT_EQ(UserDefaults::standard().integerForKey(SettingsKeys::BackupsToKeep), 5);
}

TEST_F(KRPreferencesPanesTest, AISettingGoesToTheServiceAndComesBackFromIt)
{
    env().signIn(ann, annToken);
    setServiceAI(true);
    Posted posted({ShellNotifications::RefreshAccounts});
    KRPreferencesController& p = makePrefs();
    // The service says on, but the box is still off: building the window does not ask, only
    // showing the pane does.
    EXPECT_FALSE(p.robotsPane()->robotsGlobalCheckbox()->isChecked());

    // Shown: the service's value is read again.
    p.showRobotsPane();
    ASSERT_TRUE(waitFor([&] { return !posted.seen.isEmpty(); }));
    EXPECT_TRUE(p.robotsPane()->robotsGlobalCheckbox()->isChecked());
    EXPECT_TRUE(KRSettings::boolForKey(SettingsKeys::IsUsingAI));
    // The token travels as a form field here, while the request that changes the setting carries
    // it in the Authorization header.
    EXPECT_EQ(env().service().requests(QStringLiteral("POST"), QStringLiteral("/account/verify")).last().formValue(
                  QStringLiteral("token")),
              annToken);

    // Unticking stores it and tells the windows at once, before the service answers.
    posted.seen.clear();
    p.robotsPane()->robotsGlobalCheckbox()->click();
    // Read without waiting, right after the click, while the spinner still shows that the request
    // is under way.
    EXPECT_EQ(posted.seen.size(), 1);
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::IsUsingAI));
    EXPECT_TRUE(p.robotsPane()->isRobotsGlobalSpinning());
    ASSERT_TRUE(waitFor([&] { return !p.robotsPane()->isRobotsGlobalSpinning(); }));
    const auto sent = env().service().requests(QStringLiteral("POST"), QStringLiteral("/account/ai"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, "is_using_ai=0");
    EXPECT_EQ(sent[0].header("authorization"), "Token " + annToken.toUtf8());

    // An answer without the setting changes nothing and tells no one.
    env().service().script(QStringLiteral("POST"), QStringLiteral("/account/verify"),
                           ScriptedAnswer::json(QVariantMap{{QStringLiteral("username"), ann}}));
    posted.seen.clear();
    p.robotsPane()->refreshRobotsGlobalSettingsFromServer();
    // The first of the two requests came from showing the pane. There is no notification to wait
    // for, since this answer must cause none.
    ASSERT_TRUE(waitFor([&] { return requestCount("POST", "/account/verify") == 2; }));
    // The service now holds 0: a second refresh shows that the first changed nothing.
    p.robotsPane()->refreshRobotsGlobalSettingsFromServer();
    ASSERT_TRUE(waitFor([&] { return !posted.seen.isEmpty(); }));
    // Exactly one notification has come from two refreshes, and it is the second's, whose answer
    // did hold the setting.
    EXPECT_EQ(posted.seen.size(), 1);
    EXPECT_FALSE(p.robotsPane()->robotsGlobalCheckbox()->isChecked());
}

TEST_F(KRPreferencesPanesTest, KeysInTheAccountsListChooseTheAccountTheyHighlight)
{
    const KRAccount first = env().signIn(ann, annToken);
    const KRAccount second = env().signIn(bob, QStringLiteral("tok-bob"));
    KRSettings::setString(QStringLiteral("Travel"), SettingsKeys::DayOneJournalName, second);
    KRPreferencesController& p = makePrefs();
    p.show();
    p.activateWindow();
    // The steps below depend on keyboard focus, which a widget gets only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    KRGeneralPane& general = *p.generalPane();
    KRAccountsCollectionView* list = general.accountsList();
    QLineEdit* journal = general.dayOneJournalNameField();
    list->setFocus();

    // Each key moves the highlight, and the settings shown follow it; "+" leaves nothing to edit.
    const struct
    {
        Qt::Key key;
        int row;
        const char* journal; // nullptr: "+", nothing to edit
    } moves[] = {{Qt::Key_Right, 1, "Travel"}, {Qt::Key_Left, 0, ""}, {Qt::Key_End, 2, nullptr},
                 {Qt::Key_Home, 0, ""}, {Qt::Key_Right, 1, "Travel"}};
    // Rows 0, 1 and 2 are ann, bob and "+", and the keys go through rows 1, 0, 2, 0 and 1. The
    // last move must end on bob, because the edit further down counts on him being highlighted.
    for (const auto& move : moves) {
        SCOPED_TRACE(move.key);
        QTest::keyClick(list, move.key);
        ASSERT_EQ(list->currentRow(), move.row);
        EXPECT_EQ(general.canEditSelectedAccount(), move.journal != nullptr);
        EXPECT_EQ(journal->isEnabled(), move.journal != nullptr);
        if (move.journal) {
            EXPECT_EQ(general.selectedAccount().username(), move.row == 0 ? ann : bob);
            EXPECT_EQ(journal->text(), QString::fromUtf8(move.journal));
        }
    }
    // Passing over "+" opened nothing.
    EXPECT_TRUE(env().opener().opened().isEmpty());

    // A change made after moving with the keys is the highlighted account's.
    journal->setFocus();
    // Selects "Travel", so that typing replaces it and doesn't add to it.
    journal->selectAll();
    QTest::keyClicks(journal, QStringLiteral("Trips"));
    QTest::keyClick(journal, Qt::Key_Return);
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, second), QStringLiteral("Trips"));
    // Null and not just empty: nothing was ever written for ann, even though the highlight passed
    // over her.
    EXPECT_TRUE(KRSettings::stringForKey(SettingsKeys::DayOneJournalName, first).isNull());

    // Return on "+" asks for a new account, and leaves the highlight there.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    ASSERT_EQ(list->currentRow(), 2);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(env().opener().opened().size(), 1);
    QTest::keyClick(list, Qt::Key_Left);
    // The selection returns to bob, and merely leaving "+" opens nothing more.
    EXPECT_EQ(general.selectedAccount(), second);
    EXPECT_TRUE(journal->isEnabled());
    EXPECT_EQ(env().opener().opened().size(), 1);

    // The mouse: a click shows an account; a click on "+" asks once.
    const auto click = [&](int row) {
        // Item views take mouse events on their viewport, and visualItemRect() gives its position
        // in the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    click(0);
    EXPECT_EQ(general.selectedAccount(), first);
    click(2);
    // One page came from Return and one from this click, although a click both moves the highlight
    // to "+" and activates it.
    EXPECT_EQ(env().opener().opened().size(), 2);
    EXPECT_FALSE(journal->isEnabled());
}

TEST_F(KRPreferencesPanesTest, CtrlWOrEscapeClosesTheWindow)
{
    env().signIn(ann, annToken);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // The pass before has closed its window, so each key gets a new one.
        KRPreferencesController& p = makePrefs();
        p.show();
        p.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        // From a text field, as the user would be typing in one.
        QLineEdit* journal = p.generalPane()->dayOneJournalNameField();
        journal->setFocus();
        // The keys are sent to the text field, so it must not swallow them before the window's
        // Close action gets them.
        QTest::keySequence(journal, keys);
        EXPECT_FALSE(p.isVisible());
    }
}

// The desktop's own Close keys differ: X11 desktops list Ctrl+W first, others
// Ctrl+F4 first. A key the Close action holds twice is ambiguous and closes
// nothing, which left Ctrl+W dead under a real X11 desktop.
TEST_F(KRPreferencesPanesTest, EveryCloseKeyClosesTheWindowWhateverTheDesktopLists)
{
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W), ctrlF4(Qt::CTRL | Qt::Key_F4), escape(Qt::Key_Escape);
    const struct {
        const char* desktop;
        QList<QKeySequence> desktopKeys;
    } cases[] = {
        {"this platform", QKeySequence::keyBindings(QKeySequence::Close)},
        {"X11", {ctrlW, ctrlF4}},
        {"other", {ctrlF4, ctrlW}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        const QList<QKeySequence> keys = KRPreferencesController::closeKeys(c.desktopKeys);
        QList<QKeySequence> expected = c.desktopKeys;
        // The two keys added may already be in the desktop's list. For "X11" the expected list is
        // Ctrl+W, Ctrl+F4, Ctrl+W, Escape, and the repeated Ctrl+W is just tried twice.
        expected << ctrlW << escape;
        for (const QKeySequence& key : expected) {
            SCOPED_TRACE(std::string(c.desktop) + ": " + key.toString().toStdString());
            // The merged list must hold the key once, however often the desktop's list and the
            // fixed keys name it.
            EXPECT_EQ(keys.count(key), 1);
            KRPreferencesController& p = makePrefs();
            // Replaces the keys the window was built with, which belong to the desktop running the
            // test.
            p.closeAction()->setShortcuts(keys);
            p.show();
            p.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
            p.generalPane()->dayOneJournalNameField()->setFocus();
            QTest::keySequence(p.generalPane()->dayOneJournalNameField(), key);
            EXPECT_FALSE(p.isVisible());
        }
    }
    // The window as built holds this desktop's keys, each once.
    KRPreferencesController& p = makePrefs();
    EXPECT_EQ(p.closeAction()->shortcuts(),
              KRPreferencesController::closeKeys(QKeySequence::keyBindings(QKeySequence::Close)));
}

TEST_F(KRPreferencesPanesTest, ShowFolderOpensTheFolderItself)
{
    // The panes are built without a controller, so their folder buttons have to work on their own.
    KRNotesPane notes;
    KRBackupsPane backups;
    notes.notesFolderButton()->click();
    backups.backupsFolderButton()->click();
    EXPECT_EQ(env().opener().opened(), (QList<QUrl>{QUrl::fromLocalFile(KRAccount::notesFolder()),
                                                    QUrl::fromLocalFile(KRAccount::backupsFolder())}));
    // Opening shows the folder's contents; revealing would show the folder as an item inside its
    // parent.
    EXPECT_TRUE(env().opener().revealed().isEmpty());
}

// The help text names the site that describes the backups' format, and its
// link leads to a page that the service serves.
TEST_F(KRPreferencesPanesTest, BackupsHelpLinkLeadsToAPageThatExists)
{
    // Set before the pane is built, because the help text takes the link in at that point. The
    // link then leads to the test's own service.
    ServiceURLs::overrideHelpURL(env().service().baseUrl() + QStringLiteral("/help"));
    KRBackupsPane backups;
    const QString link = KRBackupsPane::blogArchiveSiteURL();
    EXPECT_TRUE(link.startsWith(ServiceHelpURL() + QLatin1Char('/'))) << link.toStdString();
    EXPECT_TRUE(backups.backupBarHelpField()->text().contains(QStringLiteral("href=\"%1\"").arg(link)));
    EXPECT_TRUE(backups.backupBarHelpField()->text().contains(QUrl(link).host()));
    // Stands for a click on the link in the text.
    emit backups.backupBarHelpField()->linkActivated(link);
    ASSERT_EQ(env().opener().opened(), QList<QUrl>{QUrl(link)});

    ResponseCatcher page;
    // The page is really fetched, so a link of the right form that leads nowhere fails here.
    HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), link), page.completion());
    ASSERT_TRUE(waitFor([&] { return page.done(); }));
    EXPECT_EQ(page.response().statusCode, 200);
    EXPECT_TRUE(page.response().data.contains("feed.json"));
    // The override is not tied to this test's objects and would otherwise stay for the tests that
    // follow.
    ServiceURLs::overrideHelpURL(QString());
}

// The pages keep their sign-in in the web engine's cookie store; the service
// client keeps no cookies at all, so the session a text-size change signs in
// never rides on a request of the API.
TEST_F(KRPreferencesPanesTest, AfterATextSizeChangeTheServiceClientSendsNoCookie)
{
    env().signIn(ann, annToken);
    Posted posted({ShellNotifications::RefreshTimeline});
    UserDefaults::standard().registerDefaults({{SettingsKeys::TextSize, 15}});
    KRPreferencesController& p = makePrefs();
    p.show();
    p.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    QComboBox* sizes = p.generalPane()->textSizePopup();
    sizes->setFocus();
    // Down on the closed menu picks the next item, from "Medium" with 15 to "Large" with 17, and
    // counts as the user's choice, so the handler runs without a direct call.
    QTest::keyClick(sizes, Qt::Key_Down);
    EXPECT_EQ(UserDefaults::standard().integerForKey(SettingsKeys::TextSize), 17);
    ASSERT_TRUE(waitFor([&] { return !posted.seen.isEmpty(); }));
    // The sign-in answered with a session cookie.
    ASSERT_EQ(requestCount("GET", "/hybrid/signin"), 1);

    bool answered = false;
    // Any request of the service client would do; this one is sent after the session cookie has
    // arrived, when a client that kept cookies would attach it.
    KRBlogsController::fetchDestinationsInBackground([&](const QVariantList&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    const auto config = env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub"));
    ASSERT_EQ(config.size(), 1);
    EXPECT_FALSE(config.last().hasHeader("cookie")) << config.last().header("cookie").toStdString();
    // The token in the header is what identifies the account on this request.
    EXPECT_EQ(config.last().header("authorization"), "Token " + annToken.toUtf8());
}
