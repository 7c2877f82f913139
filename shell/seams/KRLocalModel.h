#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "platform/HttpError.h"
#include "platform/Replaceable.h"

class KRLocalModelStandIn;

// Fetches the on-device model's files into the model folder. Both callbacks
// run on the main thread; the completion runs once per download, and nothing
// of a download reaches the callbacks after it.
class KRModelDownloader
{
public:
    // indeterminate, the fraction done (normally 0 to 1), the time left as text or "".
    using Progress = std::function<void(bool indeterminate, double progress, const QString& detail)>;
    using Completion = std::function<void(bool success, bool cancelled, const std::optional<HttpError>& error)>;

    virtual ~KRModelDownloader() = default;

    // Ignored while a download runs.
    virtual void startDownloadingModelWithProgress(Progress progress, Completion completion) = 0;
    virtual void cancelDownload() = 0;
    virtual bool isDownloading() const = 0;
};

// The optional on-device language model, as the parts of the program below it
// use it: the program installs the real one; without it the model is never
// available and prompts answer "". Used on the main thread.
class KRLocalModel : public Replaceable<KRLocalModel, KRLocalModelStandIn>
{
public:
    virtual ~KRLocalModel() = default;

    // The processor can run the model and the machine has the memory for it.
    virtual bool hasSupportedHardware() const = 0;
    // hasSupportedHardware, and the free space for the files.
    virtual bool isSupportedMachine() const = 0;
    // Whether a model store to download from is set.
    virtual bool hasModelStore() const = 0;
    // Supported, and all the model's files are present.
    virtual bool isLocalModelAvailable() const = 0;
    virtual quint64 localModelStorageBytes() const = 0;
    // true once the model is loaded; false with why it could not be.
    virtual void preloadModel(std::function<void(bool loaded, const QString& failure)> completion) = 0;
    virtual void unloadModel() = 0;
    virtual void deleteLocalModelFiles() = 0;
    // The answer, or "" when there is none (at once when the model is absent).
    virtual void runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion) = 0;
    virtual std::unique_ptr<KRModelDownloader> makeDownloader() = 0;
};

// No model on this machine: every question answers no, prompts answer "" and
// downloads end at once without success.
class KRLocalModelStandIn : public KRLocalModel
{
public:
    bool hasSupportedHardware() const override { return false; }
    bool isSupportedMachine() const override { return false; }
    bool hasModelStore() const override { return false; }
    bool isLocalModelAvailable() const override { return false; }
    quint64 localModelStorageBytes() const override { return 0; }
    void preloadModel(std::function<void(bool loaded, const QString& failure)> completion) override;
    void unloadModel() override {}
    void deleteLocalModelFiles() override {}
    void runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion) override;
    std::unique_ptr<KRModelDownloader> makeDownloader() override;
};
