/*
 * Answers for a machine without the on-device model: preloading and prompts call back before they
 * return, with a failure or an empty answer, while a download reports its end through the
 * main-thread dispatcher.
 */
#include "shell/seams/KRLocalModel.h"

#include "platform/Dispatch.h"

namespace {

class NoDownloads : public KRModelDownloader
{
public:
    void startDownloadingModelWithProgress(Progress progress, Completion completion) override
    {
        // The block owns both callbacks and does not capture `this`, so it can still run after the
        // downloader has been destroyed.
        Dispatch::main([progress = std::move(progress), completion = std::move(completion)] {
            if (progress)
                progress(false, 0.0, QString());
            if (completion)
                completion(false, false, std::nullopt);
        });
    }
    void cancelDownload() override {}
    bool isDownloading() const override { return false; }
};

} // namespace

void KRLocalModelStandIn::preloadModel(std::function<void(bool loaded, const QString& failure)> completion)
{
    if (completion)
        completion(false, QStringLiteral("there is no model on this machine"));
}

void KRLocalModelStandIn::runPrompt(const QString&, std::function<void(const QString& answer)> completion)
{
    if (completion)
        completion(QString());
}

std::unique_ptr<KRModelDownloader> KRLocalModelStandIn::makeDownloader()
{
    return std::make_unique<NoDownloads>();
}
