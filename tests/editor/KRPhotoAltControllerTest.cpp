/*
 * Opens the description sheet on a photo and drives it against a local service and a clock that
 * the tests move by hand. On a hosted account the sheet uploads the photo, then asks the media
 * listing at intervals until a description appears, the photo is missing or the checks run out.
 * With a local model installed, a scripted runner answers instead and nothing is uploaded. The
 * service state is shared and guarded by a mutex, so the tests hold it just for short reads and
 * writes. Progress is read from the sheet's status field, its polling flag and the requests the
 * service counted.
 */
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ai/engine/LocalModelRunner.h"
#include "ai/model/MachineResources.h"
#include "ai/model/QBRobotsModel.h"
#include "editor/EditorNotifications.h"
#include "editor/KRPhotoAltController.h"
#include "platform/UserDefaults.h"
#include "tests/editor/EditorTestFixture.h"
#include "tests/support/NotificationLog.h"

namespace {

// A machine that runs the model.
class CapableMachine : public MachineResources
{
public:
    bool isProcessorSupported() const override { return true; }
    // Shifting by 30 turns the number into GiB, so this is 64 GiB of memory, and below it 100 GiB
    // of storage for whatever path is asked about.
    quint64 memoryBytes() const override { return 64ull << 30; }
    std::optional<quint64> availableStorageBytes(const QString&) const override { return 100ull << 30; }
};

// Answers image prompts with a set text, noting what it was asked and whether
// the picture was there to read.
class ScriptedRunner : public LocalModelRunner
{
public:
    QString answer;
    QString prompt;
    QByteArray imageBytes;
    QString imagePath;

    // Both this and the prompts call their completion before returning, so there is no thread to
    // wait for.
    void preloadModelWithModelFolderPath(const QString&, std::function<void(bool, const QString&)> completion) override
    {
        completion(true, QString());
    }
    void unloadModelWithCompletion(std::function<void()> completion) override
    {
        if (completion)
            completion();
    }
    // A prompt without a picture gets an empty answer, so `answer` can reach the sheet just
    // through the overload that takes an image.
    void runPrompt(const QString&, const QString&, std::function<void(const QString&)> completion) override
    {
        completion(QString());
    }
    void runPrompt(const QString& text, const QString& imageFilePath, const QString&,
                   std::function<void(const QString&)> completion) override
    {
        prompt = text;
        imagePath = imageFilePath;
        QFile file(imageFilePath);
        // The bytes are read during the call because the file is expected to be gone by the time
        // the test looks. If it cannot be opened, `imageBytes` stays empty and the JPEG check
        // fails.
        if (file.open(QIODevice::ReadOnly))
            imageBytes = file.readAll();
        completion(answer);
    }
};

QImage picture()
{
    QImage image(90, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

// The description sheet of an attachment, on the hosted account at the local
// service, whose AI describes an uploaded photo after a few listings.
class KRPhotoAltControllerTest : public EditorTest
{
protected:
    // The base class goes first, as env() and the settings are used right after it. The lock is
    // then held to the end of the function and covers both writes.
    void SetUp() override
    {
        EditorTest::SetUp();
        KRSettings::setBool(true, SettingsKeys::IsUsingAI);
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().generatedDescription = QStringLiteral("A \"teal\" card on a desk");
        // With 2, the first listing still lacks the description and the second brings it.
        env().service().state().listingsBeforeDescribed = 2;
    }

    // No window system loads the sheet here, so windowDidLoad() is called by hand; it is what
    // starts the upload or the polling. The photo is attachment 0, the index the removal test
    // expects back.
    std::unique_ptr<KRPhotoAltController> openSheet(const KRPhotoRef& photo, bool hosted = true)
    {
        auto sheet = std::make_unique<KRPhotoAltController>(photo, 0, QStringLiteral(""), hosted);
        sheet->windowDidLoad();
        return sheet;
    }
    // Listing and uploading share one path, so the method alone tells them apart.
    int listings() { return env().service().count(QStringLiteral("GET"), QStringLiteral("/micropub/media")); }
    int uploads() { return env().service().count(QStringLiteral("POST"), QStringLiteral("/micropub/media")); }
    // Moves the clock to the next poll and waits for its answer: another poll
    // scheduled, or the end (the status emptied).
    bool poll(KRPhotoAltController& sheet)
    {
        // The count is taken before the clock moves, since moving it can send the request at once.
        const int before = sheet.numAltChecks();
        // Without a scheduled poll, advancing the clock would bring no answer, so this fails right
        // away instead of waiting for the timeout.
        if (!sheet.isPolling())
            return false;
        env().clock().advance(KRPhotoAltController::kAltTextPollMs);
        // A higher count alone is not enough: the request may still be under way, with neither a
        // new poll scheduled nor the status emptied.
        return waitFor([&] {
            return sheet.numAltChecks() > before && (sheet.isPolling() || sheet.progressStatusField()->text().isEmpty());
        });
    }
};

TEST_F(KRPhotoAltControllerTest, AnExistingDescriptionIsKeptAndNothingIsWritten)
{
    KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    photo->altText = QStringLiteral("Mine already");
    auto sheet = openSheet(photo);
    EXPECT_EQ(sheet->descriptionField()->toPlainText(), QStringLiteral("Mine already"));
    EXPECT_EQ(sheet->okButton()->text(), QStringLiteral("Update"));
    EXPECT_FALSE(sheet->isPolling());
    EXPECT_TRUE(photo->publishedURL.isEmpty());
    // Gives queued work a turn, so that an upload started by mistake has a chance to show in the
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(uploads(), 0);
}

TEST_F(KRPhotoAltControllerTest, TheServiceDescribesTheUploadedPhotoUnlessTheUserTyped)
{
    // The local model is wanted but missing: the service writes the description.
    UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);
    // Both rounds use the same service, and the new photo of the second round again needs two
    // listings.
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed first" : "empty field");
        KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
        auto sheet = openSheet(photo);
        EXPECT_EQ(sheet->progressStatusField()->text(), QStringLiteral("Uploading..."));
        EXPECT_TRUE(sheet->progressSpinner()->isVisibleTo(sheet.get()));
        ASSERT_TRUE(waitFor([&] { return sheet->isPolling(); }));
        EXPECT_FALSE(photo->publishedURL.isEmpty());
        EXPECT_EQ(sheet->progressStatusField()->text(), QStringLiteral("Generating text..."));
        // Typed after the upload but before the first poll. Polling goes on as usual, but its
        // result must not replace these words.
        if (typed)
            sheet->descriptionField()->setPlainText(QStringLiteral("My words"));

        ASSERT_TRUE(poll(*sheet)); // not described yet
        ASSERT_TRUE(sheet->isPolling());
        ASSERT_TRUE(poll(*sheet));
        EXPECT_FALSE(sheet->isPolling());
        EXPECT_EQ(sheet->numAltChecks(), 2);
        // The service's answer has quotes around "teal"; the sheet drops them before filling the
        // field.
        EXPECT_EQ(sheet->descriptionField()->toPlainText(),
                  typed ? QStringLiteral("My words") : QStringLiteral("A teal card on a desk"));
        EXPECT_TRUE(sheet->progressStatusField()->text().isEmpty());
        EXPECT_FALSE(sheet->progressSpinner()->isVisibleTo(sheet.get()));
        EXPECT_EQ(env().service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media")).last().queryValue("q"),
                  QStringLiteral("source"));

        sheet->okPressed();
        EXPECT_EQ(photo->altText, sheet->descriptionField()->toPlainText());
    }
}

TEST_F(KRPhotoAltControllerTest, PollingEndsAfterTwentyRequestsOrWhenThePhotoIsNotListed)
{
    {
        // The block releases the lock before the sheet sends requests that the service answers
        // from this state.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().listingsBeforeDescribed = 0; // never described
    }
    KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    auto sheet = openSheet(photo);
    ASSERT_TRUE(waitFor([&] { return sheet->isPolling(); }));
    for (int i = 0; i < KRPhotoAltController::kMaxAltTextChecks; ++i)
        ASSERT_TRUE(poll(*sheet)) << i;
    // Written as a number, so that a change to the constant used in the loop does not go
    // unnoticed.
    EXPECT_EQ(listings(), 20);
    // The 21st turn asks nothing and ends.
    ASSERT_TRUE(sheet->isPolling());
    // The clock is moved directly, not through poll(), because this turn sends no request whose
    // answer could be awaited.
    env().clock().advance(KRPhotoAltController::kAltTextPollMs);
    EXPECT_FALSE(sheet->isPolling());
    EXPECT_EQ(listings(), 20);
    EXPECT_TRUE(sheet->progressStatusField()->text().isEmpty());
    EXPECT_TRUE(sheet->descriptionField()->toPlainText().isEmpty());

    // A photo the listing does not have ends the polling at its first answer.
    KRPhotoRef gone = KRPhoto::initWithThumbnail(picture());
    // A photo that already has an address needs no upload, so the sheet is polling as soon as it
    // opens.
    gone->publishedURL = QStringLiteral("https://ann.example/uploads/2026/gone.jpg");
    auto other = openSheet(gone);
    ASSERT_TRUE(poll(*other));
    EXPECT_FALSE(other->isPolling());
    EXPECT_EQ(other->numAltChecks(), 1);
    EXPECT_TRUE(other->progressStatusField()->text().isEmpty());
}

TEST_F(KRPhotoAltControllerTest, CancelWhileUploadingKeepsTheAddressButDoesNotPoll)
{
    KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    auto sheet = openSheet(photo);
    EXPECT_EQ(sheet->progressStatusField()->text(), QStringLiteral("Uploading..."));
    sheet->cancelPressed();
    // Cancelling does not stop the upload. It runs to its end and stores the address, and this
    // flag falling back marks that moment.
    ASSERT_TRUE(waitFor([&] { return !photo->isUploadingForAltText; }));
    EXPECT_FALSE(photo->publishedURL.isEmpty());
    EXPECT_FALSE(sheet->isPolling());
    // A pending timer would mean that a poll was still scheduled for the cancelled sheet.
    EXPECT_EQ(env().clock().pendingTimers(), 0);
    EXPECT_TRUE(photo->altText.isEmpty());
    EXPECT_EQ(listings(), 0);
}

TEST_F(KRPhotoAltControllerTest, NothingIsUploadedForADescriptionOfAnExternalBlogsPhoto)
{
    KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    auto sheet = openSheet(photo, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->progressStatusField()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(photo->isUploadingForAltText);
    EXPECT_EQ(uploads(), 0);
}

TEST_F(KRPhotoAltControllerTest, TheLocalModelDescribesThePhotoFromATemporaryCopy)
{
    CapableMachine machine;
    // Declared after `machine`, so it is destroyed first and the pointer is never left installed
    // past the object it points to.
    MachineResources::Scoped installed(&machine);
    QDir().mkpath(QBRobotsModel::localModelFolderPath());
    // Empty files with the expected names are enough for the model to count as present, as the
    // scripted runner does not read them.
    for (const QString& name : QBRobotsModel::modelFilenames()) {
        QFile file(QBRobotsModel::localModelFolderPath() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ScriptedRunner runner;
    runner.answer = QStringLiteral("\u201CA teal card\u201D\nresting on a \"desk\". ");
    QBRobotsModel::setRunnerForTesting(&runner);
    UserDefaults::standard().setObject(true, SettingsKeys::UseLocalAIModels);

    KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
    auto sheet = openSheet(photo);
    ASSERT_TRUE(waitFor([&] { return !sheet->descriptionField()->toPlainText().isEmpty(); }));
    // The runner is a local object, so the model lets go of it before it is destroyed.
    QBRobotsModel::setRunnerForTesting(nullptr);
    // Traced from the answer: curly and straight quotes are gone, the newline is a space and the
    // space at the end is trimmed.
    EXPECT_EQ(sheet->descriptionField()->toPlainText(), QStringLiteral("A teal card resting on a desk."));
    EXPECT_EQ(runner.prompt, KRPhotoAltController::kLocalPrompt);
    EXPECT_TRUE(runner.imageBytes.startsWith("\xFF\xD8")); // the photo as JPEG
    // The copy is made just for the runner and has to be deleted once the answer is in.
    EXPECT_FALSE(QFile::exists(runner.imagePath));
    EXPECT_EQ(uploads(), 0);
}

TEST_F(KRPhotoAltControllerTest, WrittenDescriptionsBecomeOneLineWithoutQuotes)
{
    // Quotes are removed, apostrophes included, so "it's" becomes "its". Each newline turns into
    // one space without merging, which is why "a\n\nb" keeps two, and the ends are trimmed last.
    const struct
    {
        QString answer;
        QString cleaned;
    } cases[] = {
        {QStringLiteral("\u201CCurly\u201D and \u2018single\u2019\nacross lines"), QStringLiteral("Curly and single across lines")},
        {QStringLiteral("  \"Straight\" it's  \n"), QStringLiteral("Straight its")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a  b")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRPhotoAltController::cleanedGeneratedAltText(c.answer), c.cleaned) << c.answer.toStdString();
}

TEST_F(KRPhotoAltControllerTest, RemoveDeletesAnUploadOnlyWhenTheAttachmentOwnsIt)
{
    for (const bool undeletable : {false, true}) {
        SCOPED_TRACE(undeletable ? "undeletable" : "own upload");
        KRPhotoRef photo = KRPhoto::initWithThumbnail(picture());
        photo->altText = QStringLiteral("x"); // nothing written meanwhile
        bool uploaded = false;
        // The completion writes to a local variable by reference, so the test waits for it before
        // going on.
        photo->uploadForAltTextWithCompletion(QStringLiteral(""), [&](bool ok) { uploaded = ok; });
        ASSERT_TRUE(waitFor([&] { return uploaded; }));
        photo->isUndeletable = undeletable;
        // The lambda is called on the spot so that its lock ends with it, before the sheet asks
        // the service to delete anything.
        const int listed = [&] {
            std::lock_guard guard(env().service().state().mutex);
            return int(env().service().state().blogUploads.size());
        }();
        auto sheet = openSheet(photo);
        NotificationLog removed(EditorNotifications::RemoveAttachedPhoto);
        sheet->removePressed();
        // The uploads are counted right after this notification, so it must come once the deletion
        // is done and not when it is merely requested.
        ASSERT_TRUE(waitFor([&] { return removed.seen.size() == 1; }));
        EXPECT_EQ(removed.seen.first().userInfo.value(EditorNotifications::KeyIndexPath).toInt(), 0);
        std::lock_guard guard(env().service().state().mutex);
        EXPECT_EQ(int(env().service().state().blogUploads.size()), undeletable ? listed : listed - 1);
    }
}
