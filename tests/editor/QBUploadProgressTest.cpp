/*
 * Uploads files of known size and content through QBUploadProgress and compares what the local
 * service received with what the callback reported. The upload helper gathers the callback's
 * results in a Run, and the tests wait on its ended flag. The Run also keeps the uploader, because
 * uploadFinished is a separate call that has to go to the same object afterwards. Complete
 * uploads, failures, cancelling and silence in the log are covered in turn.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "editor/QBUploadProgress.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QuillbyTest.h"

// Sending a video in pieces to the local service.
class QBUploadProgressTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
    }
    // The size is part of the name, so a second call with the same size rewrites the same file.
    // Size 0 gives an empty file.
    QString fileOfSize(qint64 size)
    {
        const QString path = QDir(env().home()).filePath(QStringLiteral("movie-%1.mov").arg(size));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, which does not divide 1048576, so pieces put
        // together in the wrong order would not give the same file. For example, i = 35 gives 245
        // and i = 36 gives 252 % 251 = 1.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(i * 7 % 251);
        // The bytes may still be buffered here; the QFile destructor closes the file and writes
        // them out before the caller gets to use the path.
        file.write(bytes);
        return path;
    }
    QList<RecordedRequest> pieces() { return env().service().requests("POST", "/micropub/media/append"); }

    // Lives on the heap because the callback keeps a plain pointer to it, so a test has to hold
    // the Run for as long as answers can arrive.
    struct Run
    {
        std::shared_ptr<QBUploadProgress> uploader;
        QList<double> progress;
        QString error;
        // Set by an error or by progress reaching 1.0. A cancelled upload gives neither, so
        // waiting for this flag after cancelUpload would time out.
        bool ended = false;
    };
    // Uploads `path` until it fails or is wholly accepted.
    std::unique_ptr<Run> upload(const QString& path)
    {
        auto run = std::make_unique<Run>();
        run->uploader = QBUploadProgress::create();
        // The pointer stays valid when the unique_ptr is moved out to the caller; a reference to
        // the local variable would not.
        Run* state = run.get();
        run->uploader->uploadFileInBackground(path, QStringLiteral("https://ann.example/"),
                                              [state](const QString& error, double progress) {
                                                  // Returns before the progress is noted, so the value
                                                  // that comes with an error never enters the list.
                                                  if (!error.isEmpty()) {
                                                      state->error = error;
                                                      state->ended = true;
                                                      return;
                                                  }
                                                  state->progress << progress;
                                                  if (progress >= 1.0)
                                                      state->ended = true;
                                              });
        return run;
    }
};

TEST_F(QBUploadProgressTest, PiecesOfOneMebibyteBuildTheFileOnTheService)
{
    // An exact fit must not add an empty piece, one byte more needs a second piece, and 2500000 -
    // 2 * 1048576 leaves 402848 for the third.
    const struct
    {
        qint64 size;
        QList<qint64> pieces;
    } cases[] = {
        {1048576, {1048576}},
        {1048577, {1048576, 1}},
        {2500000, {1048576, 1048576, 402848}},
    };
    for (const auto& c : cases) {
        env().service().clearLog();
        const QString path = fileOfSize(c.size);
        const auto run = upload(path);
        ASSERT_TRUE(waitFor([&] { return run->ended; })) << c.size;
        ASSERT_TRUE(run->error.isEmpty()) << run->error.toStdString();

        ASSERT_EQ(pieces().size(), c.pieces.size()) << c.size;
        // The callback reports 0 before a piece is accepted and then once per piece. For 1048577
        // bytes that is 0, 1048576 / 1048577 and 1.
        QList<double> expected{0.0};
        qint64 sent = 0;
        QString fileID;
        for (int i = 0; i < c.pieces.size(); ++i) {
            const RecordedRequest piece = pieces().at(i);
            // The piece travels as base64 text, so its size is compared after decoding.
            EXPECT_EQ(QByteArray::fromBase64(piece.formValue("file_data").toLatin1()).size(), c.pieces.at(i));
            EXPECT_EQ(piece.formValue("mp-destination"), QStringLiteral("https://ann.example/"));
            fileID = piece.formValue("file_id");
            sent += c.pieces.at(i);
            expected << double(sent) / double(c.size);
        }
        EXPECT_TRUE(QRegularExpression("^[1-9][0-9]{5}$").match(fileID).hasMatch()) << fileID.toStdString();
        // Compared without a tolerance: the reported values have to be the same quotients as
        // computed above.
        EXPECT_EQ(run->progress, expected) << c.size;

        // An optional tells "not answered yet" from an answer of false.
        std::optional<bool> finished;
        run->uploader->uploadFinished([&](bool ok) { finished = ok; });
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        EXPECT_TRUE(*finished);
        const RecordedRequest finish = env().service().requests("POST", "/micropub/media/finished").last();
        EXPECT_EQ(finish.formValue("file_id"), fileID);
        EXPECT_EQ(finish.formValue("file_name"), QFileInfo(path).fileName());
        QFile original(path);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        std::lock_guard guard(env().service().state().mutex);
        // Looks for the whole content among the stored files, so a lost, repeated or misplaced
        // piece fails here even if the sizes were right.
        EXPECT_TRUE(env().service().state().blogFiles.values().contains(original.readAll())) << c.size;
    }
}

TEST_F(QBUploadProgressTest, FailuresAreReportedOnceAndEndTheUpload)
{
    const struct
    {
        const char* name;
        // Left empty when nothing is scripted. The empty file needs no answer, since it has to
        // fail before a request is made.
        std::optional<ScriptedAnswer> answer;
        qint64 size;
        QString error;
        int requests;
    } cases[] = {
        {"empty file", std::nullopt, 0, "The video file is empty.", 0},
        {"rejected piece", ScriptedAnswer::json(QVariantMap{{"error", "x"}}), 10, "The upload server rejected a video chunk.", 1},
        {"described rejection", ScriptedAnswer::json(QVariantMap{{"error", "x"}, {"error_description", "Too long."}}), 10,
         "Too long.", 1},
    };
    for (const auto& c : cases) {
        env().service().clearLog();
        if (c.answer)
            env().service().script("POST", "/micropub/media/append", *c.answer);
        const auto run = upload(fileOfSize(c.size));
        ASSERT_TRUE(waitFor([&] { return run->ended; })) << c.name;
        EXPECT_EQ(run->error, c.error) << c.name;
        EXPECT_EQ(pieces().size(), c.requests) << c.name;
        // Nothing to finish after a failure.
        std::optional<bool> finished;
        // The completion must still be called after a failure, with false and without a request to
        // the service.
        run->uploader->uploadFinished([&](bool ok) { finished = ok; });
        ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
        EXPECT_FALSE(*finished) << c.name;
        EXPECT_EQ(env().service().count("POST", "/micropub/media/finished"), 0);
    }

    // A server error and a missing file.
    env().service().script("POST", "/micropub/media/append", ScriptedAnswer::json(QVariantMap{}, 500));
    auto run = upload(fileOfSize(10));
    ASSERT_TRUE(waitFor([&] { return run->ended; }));
    EXPECT_FALSE(run->error.isEmpty());
    // Assigning frees the previous Run, whose upload has already ended.
    run = upload(QDir(env().home()).filePath("missing.mov"));
    ASSERT_TRUE(waitFor([&] { return run->ended; }));
    EXPECT_EQ(run->error, QStringLiteral("The video file could not be opened."));
}

TEST_F(QBUploadProgressTest, CancellingDuringAPieceReadsNoMoreAndReportsNothing)
{
    auto gate = std::make_shared<AnswerGate>();
    env().service().script("POST", "/micropub/media/append", ScriptedAnswer::json(QVariantMap{}));
    // The first piece is answered at once and the second is held, so the cancel falls while a
    // request is under way. The file has three pieces so that there is one left to hold back.
    env().service().script("POST", "/micropub/media/append", ScriptedAnswer::held(gate));
    const auto run = upload(fileOfSize(3 * 1048576));
    ASSERT_TRUE(waitFor([&] { return pieces().size() == 2; }));
    const QList<double> before = run->progress;
    run->uploader->cancelUpload();
    // A second cancel must change nothing.
    run->uploader->cancelUpload();
    gate->open();
    // A third piece would follow the answer at once.
    EXPECT_FALSE(waitFor([&] { return pieces().size() > 2 || run->progress != before; }, 500));
    EXPECT_EQ(run->progress, before);
    EXPECT_TRUE(run->error.isEmpty());
    std::optional<bool> finished;
    run->uploader->uploadFinished([&](bool ok) { finished = ok; });
    ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    EXPECT_FALSE(*finished);
}

TEST_F(QBUploadProgressTest, PiecesGoOutWithoutALineInTheLog)
{
    LogCapture log{LogCapture::EveryLine{}};
    // Ten bytes over one piece makes two requests, so both the start and the continuation run
    // while the log is captured.
    const auto run = upload(fileOfSize(QBUploadProgress::kChunkSize + 10));
    ASSERT_TRUE(waitFor([&] { return run->ended; }));
    EXPECT_TRUE(run->error.isEmpty()) << run->error.toStdString();
    ASSERT_EQ(pieces().size(), 2);
    const QString fileID = pieces().first().formValue("file_id");
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("chunk"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(fileID)) << line.toStdString();
    }
}
