#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>

#include "platform/HttpError.h"
#include "shell/seams/KRLocalModel.h"

// Downloads the on-device model's files from the model store into the model
// folder: the size of every file first (HEAD), then one file at a time (the
// small ones first, then the shards), each streamed into "<name>.download",
// checked, and moved into place once all its bytes are there; files already
// present are kept. The download succeeds only when the six files make a model
// together. Start, cancel and the network's callbacks are serialised under one
// lock, which is never held while a file is written, checked or removed: the
// interface thread never waits for the disk. Each download has a token of its
// own, so the late callbacks of a cancelled transfer cannot touch the next one.
class QBRobotsController final : public KRModelDownloader
{
public:
    static constexpr quint64 kRequiredMemoryBytes = 24ull << 30;
    static constexpr quint64 kRequiredStorageBytes = 20ull << 30;
    // Errors of files in the model folder; those of the store are in
    // HttpError::kTransportDomain, with the HTTP status as their code.
    static inline const QString kFileErrorDomain = QStringLiteral("app.quillby.Files");
    static constexpr int kFileWriteError = 512;
    // A file that arrived whole but is not what its name says.
    static constexpr int kFileCorruptError = 259;
    static constexpr int kFileExistsError = 516;
    static constexpr int kZeroByteResource = -1014;
    static constexpr int kResourceUnavailable = -1008;
    static constexpr int kSizeMissing = -1016;
    static constexpr int kBadServerResponse = -1011;

    // The setting "ModelStoreBaseURL", else $QUILLBY_MODEL_STORE_URL (the demo's
    // store), with a trailing "/"; "" when neither is an https address (or an
    // http one on a loopback host).
    static QString modelStoreBaseURL();
    // The store's address of a model file; "" without a store.
    static QString urlForFilename(const QString& name);

    static bool hasRequiredMemory();
    static bool hasRequiredStorage();
    static std::optional<quint64> availableStorageBytes();
    static bool hasSupportedHardware();
    static bool isSupportedMachine();

    // What the time estimate is made from.
    struct Counts
    {
        qint64 totalExpectedBytes = 0;
        qint64 doneBytes = 0;            // finished files and the current file's bytes
        qint64 receivedBytesThisRun = 0;
        QDateTime downloadStartDate;
    };
    // "" until there is a rate worth showing, else the time left.
    static QString estimatedTimeRemainingString(const Counts& counts, const QDateTime& now);
    static QString formattedTimeRemaining(double seconds);

    QBRobotsController();
    ~QBRobotsController() override;
    QBRobotsController(const QBRobotsController&) = delete;
    QBRobotsController& operator=(const QBRobotsController&) = delete;

    void startDownloadingModelWithProgress(Progress progress, Completion completion) override;
    void cancelDownload() override;
    bool isDownloading() const override;

    // Called on the writing thread before each chunk is written (empty: nothing).
    static void setChunkWriteHookForTesting(std::function<void()> hook);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
