/*
 * Follows the search for the notes key through its three places: the keychain, then the cloud
 * store, then a sheet that asks for it one second after the cloud had none. The fixture connects a
 * QBNotesKeyLookup to a fake keychain and a fake cloud store, counts the runs of its key-found
 * handler and records who posts NotesKeyUpdated. Tests that get as far as the cloud wait for its
 * real answer and then step the test clock, so the sheet's delay passes only when told. One test
 * uses the real keychain class instead, to show that the other readers of the key see what the
 * sheet stored.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "notes/QBNote.h"
#include "notes/QBNotesKeyController.h"
#include "notes/QBNotesKeyLookup.h"
#include "notes/QBNotesNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRNotesKeychain.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/notes/FakeNotesCloudStore.h"
#include "tests/notes/FakeNotesKeychain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuillbyTest.h"

namespace {

// 64 hexadecimal digits, the length the sheet and the cloud path accept, so left(63) is one short.
// The letters among them let toUpper() give a different spelling of the same length.
const QString kDigits = QStringLiteral("8f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdeffedcba9876543210");

} // namespace

class QBNotesKeyLookupTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        // The back-off after a failed password read outlives a single test, so it is cleared both
        // before and after each one.
        qb_resetPasswordBackOff();
        m_pane = std::make_unique<QWidget>();
        m_pane->resize(600, 400);
        m_pane->show();
        m_observer = std::make_unique<QObject>();
        // Keeping the sender lets a test check which object announced the key.
        NotificationCenter::defaultCenter().addObserver(m_observer.get(), QBNotesNotifications::NotesKeyUpdated,
                                                        [this](const Notification& n) { m_posted << n.sender; });
    }
    // The lookup holds a plain pointer to the pane, so it has to go before the pane does.
    void TearDown() override
    {
        m_lookup.reset();
        m_observer.reset();
        m_pane.reset();
        qb_resetPasswordBackOff();
        QuillbyTest::TearDown();
    }

    // Made on first use and then reused, so the keychain argument counts only in the call that
    // creates it. A test resets m_lookup to get one that remembers nothing.
    QBNotesKeyLookup& lookup(std::shared_ptr<QBNotesKeychain> keychain = nullptr)
    {
        if (!m_lookup) {
            m_lookup = std::make_unique<QBNotesKeyLookup>(m_pane.get(), keychain ? keychain : m_keychain, m_cloud);
            m_lookup->setKeyFoundHandler([this] { ++m_fetches; });
        }
        return *m_lookup;
    }

    // Runs the lookup and waits until the cloud store's answer reached the main thread.
    void setupAndWaitForCloud()
    {
        // Read before the search starts, so that even an immediate answer counts as a new one.
        const int before = m_cloud->answers.load();
        lookup().setupSecretKey();
        ASSERT_TRUE(waitFor([&] { return m_cloud->answers.load() > before; }));
        // The counter may rise before the main thread has handled the answer. This delivers what
        // is queued.
        QCoreApplication::processEvents();
    }

    // The sheet, once the lookup found no key anywhere.
    QBNotesKeyController* sheetAfterOneSecond()
    {
        setupAndWaitForCloud();
        // Nothing may show at 999 ms, and the sheet is due at 1000.
        env().clock().advance(999);
        EXPECT_EQ(lookup().notesKeyController(), nullptr);
        env().clock().advance(1);
        return lookup().notesKeyController();
    }

    // Replaces the field's whole text, so attempts in a row do not add up. The button is found by
    // object name, which has to stay "unlockButton".
    void type(QBNotesKeyController* sheet, const QString& text)
    {
        sheet->secretKeyField()->setText(text);
        sheet->findChild<QPushButton*>(QStringLiteral("unlockButton"))->click();
        QCoreApplication::processEvents();
    }

    // The fakes belong to the fixture as well as to the lookup, so their contents stay when a test
    // starts a second lookup.
    std::shared_ptr<FakeNotesKeychain> m_keychain = std::make_shared<FakeNotesKeychain>();
    std::shared_ptr<FakeNotesCloudStore> m_cloud = std::make_shared<FakeNotesCloudStore>();
    std::unique_ptr<QWidget> m_pane;
    std::unique_ptr<QObject> m_observer;
    std::unique_ptr<QBNotesKeyLookup> m_lookup;
    // Compared by address only, since a sender may be deleted after it has posted.
    QList<QObject*> m_posted;
    int m_fetches = 0;
};

// The prefix and surrounding white space are removed. The last case also shows that a keychain
// value is not checked for its form: the text with "abcd" in front comes back whole.
TEST_F(QBNotesKeyLookupTest, TheKeychainComesFirst)
{
    const struct
    {
        QString stored;
        QString key;
    } cases[] = {
        {QStringLiteral("qkey") + kDigits, kDigits},
        {kDigits, kDigits},
        {QStringLiteral(" qkey") + kDigits + QStringLiteral("\n"), kDigits},
        // "qkey" counts only at the start.
        {QStringLiteral("abcdqkey") + kDigits, QStringLiteral("abcdqkey") + kDigits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // A fresh lookup for each case, so that it reads the new value instead of keeping the
        // previous key.
        m_lookup.reset();
        m_keychain->value = c.stored;
        lookup().setupSecretKey();
        EXPECT_EQ(lookup().secretKey(), c.key);
    }
    EXPECT_EQ(m_cloud->fetches.load(), 0);
    EXPECT_EQ(env().clock().pendingTimers(), 0);
    EXPECT_EQ(m_fetches, 0) << "the pane fetches after its own set-up";
    EXPECT_TRUE(m_keychain->writes.isEmpty());
}

TEST_F(QBNotesKeyLookupTest, ACloudCopyIsKeptInTheKeychainWithItsPrefix)
{
    const struct
    {
        QString record;
        QString stored;
    } cases[] = {
        {kDigits, QStringLiteral("qkey") + kDigits},
        {QStringLiteral("qkey") + kDigits, QStringLiteral("qkey") + kDigits},
        {QStringLiteral("  qkey") + kDigits.toUpper() + QStringLiteral("\n"), QStringLiteral("qkey") + kDigits.toUpper()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        m_lookup.reset();
        // The keychain has to be empty, or the search would end there and never ask the cloud.
        m_keychain->value.reset();
        m_keychain->writes.clear();
        m_cloud->records = {c.record};
        m_fetches = 0;
        setupAndWaitForCloud();
        EXPECT_EQ(m_keychain->writes, QStringList{c.stored});
        // mid(4) drops the four letters of "qkey". The case of the digits is kept as it came.
        EXPECT_EQ(lookup().secretKey(), c.stored.mid(4));
        // Unlike a key from the keychain, this one arrives after the set-up has returned, so the
        // handler has to run to start the fetch.
        EXPECT_EQ(m_fetches, 1);
        // Far beyond the one second after which the sheet would have come.
        env().clock().advance(5000);
        EXPECT_EQ(lookup().notesKeyController(), nullptr);
    }
}

TEST_F(QBNotesKeyLookupTest, WithoutAnyKeyTheSheetFollowsOneSecondLater)
{
    // An unavailable cloud still answers, and that answer counts as having no key.
    m_cloud->available = false;
    QBNotesKeyController* sheet = sheetAfterOneSecond();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Window modality blocks the parent window, so the sheet has to hang on the pane's window.
    EXPECT_EQ(sheet->parentWidget(), m_pane->window());
    EXPECT_EQ(sheet->secretKeyField()->echoMode(), QLineEdit::Password);
    auto* reveal = sheet->findChild<QToolButton*>(QStringLiteral("revealButton"));
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    EXPECT_EQ(sheet->secretKeyField()->echoMode(), QLineEdit::Normal);
    reveal->click();
    EXPECT_EQ(sheet->secretKeyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(lookup().hasSecretKey());
}

TEST_F(QBNotesKeyLookupTest, ACloudCopyThatIsNotAKeyIsAskedForInstead)
{
    // Capturing starts before the search, so anything logged about the rejected record is
    // included.
    LogCapture log{LogCapture::EveryLine{}};
    m_cloud->records = {QStringLiteral("qkey") + kDigits.left(63)};
    QBNotesKeyController* sheet = sheetAfterOneSecond();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(m_keychain->writes.isEmpty());
    EXPECT_EQ(m_fetches, 0);
    // Looks for the first 20 digits rather than all of them, which also catches a shortened print
    // of the key.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(kDigits.left(20))) << line.toStdString();
}

TEST_F(QBNotesKeyLookupTest, CancelStoresAndPostsNothingAndTheSheetIsNotOfferedAgain)
{
    m_cloud->available = false;
    QBNotesKeyController* sheet = sheetAfterOneSecond();
    ASSERT_NE(sheet, nullptr);
    // A valid key is in the field, so nothing being stored is the work of Cancel and not of a
    // rejected text.
    sheet->secretKeyField()->setText(QStringLiteral("qkey") + kDigits);
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(lookup().notesKeyController(), nullptr);
    EXPECT_TRUE(m_keychain->writes.isEmpty());
    EXPECT_TRUE(m_posted.isEmpty());

    // The same lookup searches again and remembers that it has already asked.
    setupAndWaitForCloud();
    env().clock().advance(5000);
    EXPECT_EQ(lookup().notesKeyController(), nullptr);
}

TEST_F(QBNotesKeyLookupTest, TheSheetStoresOnlyAKeyAsQkeyAndItsDigits)
{
    LogCapture log{LogCapture::EveryLine{}};
    m_cloud->available = false;
    QBNotesKeyController* sheet = sheetAfterOneSecond();
    ASSERT_NE(sheet, nullptr);

    // In turn: one digit short, a wrong four-letter prefix, nothing at all, and 64 characters
    // whose last two are not hexadecimal.
    for (const QString& wrong : {QStringLiteral("qkey") + kDigits.left(63), QStringLiteral("key ") + kDigits,
                                 QString(), kDigits.left(62) + QStringLiteral("xy")}) {
        SCOPED_TRACE(wrong.toStdString());
        type(sheet, wrong);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->reasonLabel()->isVisible());
        EXPECT_FALSE(sheet->reasonLabel()->text().contains(QLatin1Char('\n')));
    }
    // The Secret Service refusing the key keeps the sheet open too, with its reason.
    m_keychain->refuseWrites = true;
    type(sheet, kDigits);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->reasonLabel()->text(), KeychainStore::unavailableMessage());
    EXPECT_TRUE(m_keychain->writes.isEmpty());
    EXPECT_TRUE(m_posted.isEmpty());

    // Bare digits are kept as "qkey" and the digits.
    m_keychain->refuseWrites = false;
    // The sheet is deleted once the key is stored. The QPointer turns null then, where the plain
    // pointer would dangle.
    QPointer<QBNotesKeyController> shown(sheet);
    type(sheet, QStringLiteral(" ") + kDigits + QStringLiteral("\n"));
    EXPECT_EQ(m_keychain->writes, QStringList{QStringLiteral("qkey") + kDigits});
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted.first(), shown.data());
    EXPECT_EQ(lookup().notesKeyController(), nullptr);
    EXPECT_EQ(lookup().secretKey(), kDigits);
    EXPECT_EQ(m_fetches, 1);
    // The lookup lets go of the sheet at once, but the object itself is deleted a little later.
    ASSERT_TRUE(waitFor([&] { return shown.isNull(); }));

    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(kDigits.left(20))) << line.toStdString();
}

// With the desktop's Secret Service, as the program runs.
TEST_F(QBNotesKeyLookupTest, AStoredKeyIsFoundAtOnceAndShownByThePreferences)
{
    const std::shared_ptr<QBNotesKeychain> keychain = std::make_shared<QBNotesKeychain>();
    ASSERT_TRUE(KeychainStore::write(KeychainServices::Service, QStringLiteral("ann"), QStringLiteral("token-ann")));

    // A missing notes key does not hide the service token.
    EXPECT_FALSE(QBNote::hasSecretKey());
    // Time passes after the miss, and the service token is still readable while the notes key is
    // still missing.
    env().clock().advance(10000);
    EXPECT_EQ(qb_passwordForService(KeychainServices::Service, QStringLiteral("ann")), QStringLiteral("token-ann"));
    EXPECT_FALSE(QBNote::hasSecretKey());

    m_cloud->available = false;
    // Made directly, so lookup() reuses it with the real keychain. No key-found handler is set
    // here, and m_fetches stays out of this test.
    m_lookup = std::make_unique<QBNotesKeyLookup>(m_pane.get(), keychain, m_cloud);
    QBNotesKeyController* sheet = sheetAfterOneSecond();
    ASSERT_NE(sheet, nullptr);
    type(sheet, kDigits.toUpper());
    EXPECT_TRUE(QBNote::hasSecretKey()) << "storing the key ends the wait after the miss";
    // Read through another class than the one that stored it, to show that both use the same
    // entry.
    const KeychainStore::Result shown = KRNotesKeychain::read();
    ASSERT_TRUE(shown.found());
    EXPECT_EQ(shown.value, QStringLiteral("qkey") + kDigits.toUpper());
    EXPECT_EQ(lookup().secretKey(), kDigits.toUpper());

    // These entries lie outside the fixture's fakes, so the test removes them itself.
    KeychainStore::remove(KeychainServices::Service, QStringLiteral("ann"));
    KeychainStore::remove(KeychainServices::Notes, QString());
}

TEST_F(QBNotesKeyLookupTest, AKnownKeyIsCopiedToTheCloudWhenTheSettingAllows)
{
    m_keychain->value = QStringLiteral("qkey") + kDigits;
    UserDefaults::standard().setObject(false, SettingsKeys::SaveKeyToCloud);
    // The key is known as soon as this returns, so only the setting decides whether the copy is
    // made.
    lookup().setupSecretKey();
    lookup().saveKeyToCloud();
    EXPECT_TRUE(m_cloud->records.isEmpty());

    UserDefaults::standard().setObject(true, SettingsKeys::SaveKeyToCloud);
    lookup().saveKeyToCloud();
    EXPECT_EQ(m_cloud->records, QStringList{QStringLiteral("qkey") + kDigits});

    // A key that arrives from the cloud later in the run is not copied back.
    m_lookup.reset();
    m_keychain->value.reset();
    // Bare digits on purpose: a copy written back would carry "qkey", as above, and the last check
    // would see it.
    m_cloud->records = {kDigits};
    lookup().setupSecretKey();
    lookup().saveKeyToCloud();
    ASSERT_TRUE(waitFor([&] { return lookup().hasSecretKey(); }));
    EXPECT_EQ(m_cloud->records, QStringList{kDigits});
}
