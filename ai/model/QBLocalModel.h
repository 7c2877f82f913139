#pragma once

#include "shell/seams/KRLocalModel.h"

// The on-device model as the rest of the program uses it: the facade and the
// downloader, installed by the program's entry.
class QBLocalModel final : public KRLocalModel
{
public:
    bool hasSupportedHardware() const override;
    bool isSupportedMachine() const override;
    bool hasModelStore() const override;
    bool isLocalModelAvailable() const override;
    quint64 localModelStorageBytes() const override;
    void preloadModel(std::function<void(bool loaded, const QString& failure)> completion) override;
    void unloadModel() override;
    void deleteLocalModelFiles() override;
    void runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion) override;
    std::unique_ptr<KRModelDownloader> makeDownloader() override;
};
