#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "platform/HttpError.h"

class KRModelDownloader;

// The on-device model's switch, without its window: whether the machine can run
// the model, the "UseLocalAIModels" setting, and the model's files. Switching on
// downloads the files when they are missing; switching off cancels a download
// and deletes them. The download belongs to this object from its start until it
// ends, whatever the window around it does, and it keeps one downloader for its
// whole life. A view shows state() and redraws on changed().
class KRLocalModelSwitch : public QObject
{
    Q_OBJECT

public:
    // What the switch's controls show.
    struct State
    {
        bool checked = false;
        bool enabled = false;
        // The requirement the machine misses, the storage the model uses, or why a download failed.
        QString status;
        bool progressShown = false;
        bool indeterminate = false;
        double progress = 0; // 0 to 1
        QString remaining;   // the time left, "" when not known
    };

    // Reads the setting and the files as they are now: a setting left on without
    // the files turns off; with the files the model is loaded ahead.
    explicit KRLocalModelSwitch(QObject* parent = nullptr);
    ~KRLocalModelSwitch() override;

    const State& state() const { return m_state; }
    KRModelDownloader* downloader() const { return m_downloader.get(); }
    bool isMachineSupported() const { return m_isMachineSupported; }

    // The user switched it on or off.
    void setChecked(bool on);
    void enableLocalRobotsModel();
    void disableLocalRobotsModel();
    // Reads the machine again, unless the model is on or coming (then only its storage line).
    void updateRobotsSettingsIfAllowed();
    bool shouldSkipRobotsSettingsUpdate() const;
    void updateRobotsSettings();
    void updateRobotsStatusForEnabledModel();

    // The status line's texts.
    static QString robotsHardwareRequirement();
    static QString robotsStorageRequirement();
    static QString robotsNoModelStore();
    static QString robotsStorageText(quint64 bytes);
    static QString robotsLoadFailure(const QString& reason);

signals:
    void changed();

private:
    void updateRobotsDownloadProgress(bool indeterminate, double progress, const QString& detail);
    void robotsDownloadDidFinish(bool success, bool cancelled, const std::optional<HttpError>& error);
    void hideRobotsDownloadProgress();
    void setUseLocalModels(bool on);
    // Loads the model ahead of its first use; a model that cannot be loaded says why.
    void preloadModel();

    State m_state;
    std::unique_ptr<KRModelDownloader> m_downloader;
    bool m_isMachineSupported = false;
    // Why the model in place could not be loaded; shown in place of its storage.
    QString m_loadFailure;
};
