/*
 * Holds the state of the switch for the local AI model: m_state is what a view shows, and
 * changed() tells it to look again. Switching on checks the machine, then uses the model files
 * already here or starts a download whose callbacks carry m_state further. Switching off cancels a
 * download, deletes the files and checks the machine again. The stored UseLocalAIModels setting is
 * written together with m_state.checked, so the two agree.
 */
#include "shell/preferences/KRLocalModelSwitch.h"

#include <algorithm>

#include <QPointer>

#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/seams/KRLocalModel.h"

KRLocalModelSwitch::KRLocalModelSwitch(QObject* parent)
    : QObject(parent), m_downloader(KRLocalModel::current().makeDownloader())
{
    bool useLocal = UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels);
    // The setting is stored as on before a download ends, so a program closed halfway finds it on
    // without the files; it then starts as off.
    if (useLocal && !KRLocalModel::current().isLocalModelAvailable()) {
        setUseLocalModels(false);
        useLocal = false;
    }
    m_state.checked = useLocal;
    if (useLocal) {
        // The machine is not checked on this path: files that are already here are enough to keep
        // the switch usable.
        m_isMachineSupported = true;
        m_state.enabled = true;
        updateRobotsStatusForEnabledModel();
        preloadModel();
    } else {
        updateRobotsSettings();
    }
    hideRobotsDownloadProgress();
}

KRLocalModelSwitch::~KRLocalModelSwitch() = default;

QString KRLocalModelSwitch::robotsHardwareRequirement()
{
    return QStringLiteral("Requires: an x86-64 processor with AVX2, FMA and F16C, and 24 GB of memory");
}

QString KRLocalModelSwitch::robotsStorageRequirement()
{
    return QStringLiteral("Requires: 20 GB available storage");
}

QString KRLocalModelSwitch::robotsNoModelStore()
{
    return QStringLiteral("The model cannot be downloaded: no model store is set.");
}

QString KRLocalModelSwitch::robotsStorageText(quint64 bytes)
{
    // A GB here is 1024 x 1024 x 1024 bytes: 21474836480 bytes read as "20.0 GB".
    return QStringLiteral("Using storage: %1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 1);
}

void KRLocalModelSwitch::setUseLocalModels(bool on)
{
    UserDefaults::standard().setObject(on, SettingsKeys::UseLocalAIModels);
}

QString KRLocalModelSwitch::robotsLoadFailure(const QString& reason)
{
    return QStringLiteral("The model could not be loaded: %1").arg(reason);
}

void KRLocalModelSwitch::preloadModel()
{
    // Loading may outlast the switch; the failure is still logged then, but no state is touched.
    QPointer<KRLocalModelSwitch> self(this);
    KRLocalModel::current().preloadModel([self](bool loaded, const QString& failure) {
        if (!loaded)
            qInfo().noquote() << "Local AI model preload failed:" << failure;
        if (!self)
            return;
        self->m_loadFailure = loaded ? QString() : failure;
        // Said where the storage used would be, while the model is still switched on.
        self->updateRobotsStatusForEnabledModel();
    });
}

void KRLocalModelSwitch::updateRobotsSettings()
{
    KRLocalModel& model = KRLocalModel::current();
    const bool supported = model.isSupportedMachine();
    m_isMachineSupported = supported;
    // The line names what the machine lacks first: without the hardware its requirement, otherwise
    // the storage. Only a supported machine gets the missing store as its reason.
    m_state.status = model.hasSupportedHardware() ? robotsStorageRequirement() : robotsHardwareRequirement();
    // Without a store the model can only be used when its files are already here.
    const bool downloadable = model.hasModelStore() || model.isLocalModelAvailable();
    if (supported && !downloadable)
        m_state.status = robotsNoModelStore();
    m_state.enabled = supported && downloadable;
    // A model that cannot be used also loses its stored choice, so this check can turn the switch
    // off. When it can be used, m_state.checked stays as it was.
    if (!supported || !downloadable) {
        m_state.checked = false;
        setUseLocalModels(false);
        hideRobotsDownloadProgress();
    }
    emit changed();
}

bool KRLocalModelSwitch::shouldSkipRobotsSettingsUpdate() const
{
    // A full check would replace the status line with the requirements, and could switch off a
    // model that is downloading or in use.
    return m_downloader->isDownloading() || m_state.checked
           || UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels);
}

void KRLocalModelSwitch::updateRobotsSettingsIfAllowed()
{
    if (shouldSkipRobotsSettingsUpdate())
        updateRobotsStatusForEnabledModel();
    else
        updateRobotsSettings();
}

void KRLocalModelSwitch::updateRobotsStatusForEnabledModel()
{
    KRLocalModel& model = KRLocalModel::current();
    // During a download the switch is on but the files are not here yet, so the status line stays
    // and no changed() is sent.
    if (m_state.checked && model.isLocalModelAvailable()) {
        m_state.status = m_loadFailure.isEmpty() ? robotsStorageText(model.localModelStorageBytes())
                                                 : robotsLoadFailure(m_loadFailure);
        emit changed();
    }
}

void KRLocalModelSwitch::setChecked(bool on)
{
    if (on)
        enableLocalRobotsModel();
    else
        disableLocalRobotsModel();
}

void KRLocalModelSwitch::enableLocalRobotsModel()
{
    updateRobotsSettings();
    if (!m_isMachineSupported || !m_state.enabled) {
        m_state.checked = false;
        setUseLocalModels(false);
        emit changed();
        return;
    }
    // The switch shows as on while the download still runs; robotsDownloadDidFinish() confirms
    // that or takes it back.
    m_state.checked = true;
    setUseLocalModels(true);
    if (KRLocalModel::current().isLocalModelAvailable()) {
        updateRobotsStatusForEnabledModel();
        hideRobotsDownloadProgress();
        emit changed();
        return;
    }
    emit changed();
    QPointer<KRLocalModelSwitch> self(this);
    m_downloader->startDownloadingModelWithProgress(
        [self](bool indeterminate, double progress, const QString& detail) {
            if (self)
                self->updateRobotsDownloadProgress(indeterminate, progress, detail);
        },
        [self](bool success, bool cancelled, const std::optional<HttpError>& error) {
            if (self)
                self->robotsDownloadDidFinish(success, cancelled, error);
        });
}

void KRLocalModelSwitch::updateRobotsDownloadProgress(bool indeterminate, double progress, const QString& detail)
{
    m_state.progressShown = true;
    m_state.remaining = detail;
    m_state.indeterminate = indeterminate;
    // An indeterminate step keeps the last known fraction.
    if (!indeterminate)
        m_state.progress = std::clamp(progress, 0.0, 1.0);
    emit changed();
}

void KRLocalModelSwitch::robotsDownloadDidFinish(bool success, bool cancelled, const std::optional<HttpError>& error)
{
    if (success) {
        setUseLocalModels(true);
        // This is set before the status update, which does nothing while the switch is off.
        // Preloading comes last and may later replace the storage text with a load failure.
        m_state.checked = true;
        updateRobotsStatusForEnabledModel();
        hideRobotsDownloadProgress();
        emit changed();
        preloadModel();
        return;
    }
    setUseLocalModels(false);
    m_state.checked = false;
    hideRobotsDownloadProgress();
    // A failure says why, where the status line is; a cancel needs no word.
    if (!cancelled && error)
        m_state.status = error->description;
    emit changed();
}

void KRLocalModelSwitch::disableLocalRobotsModel()
{
    // An old failure would otherwise show up again the next time the model is switched on.
    m_loadFailure.clear();
    setUseLocalModels(false);
    m_state.checked = false;
    // The download is stopped before the files are deleted, and the machine is checked only after
    // that, so the result reflects a model that is gone. That last check also sends changed().
    if (m_downloader->isDownloading())
        m_downloader->cancelDownload();
    KRLocalModel::current().deleteLocalModelFiles();
    hideRobotsDownloadProgress();
    updateRobotsSettings();
}

void KRLocalModelSwitch::hideRobotsDownloadProgress()
{
    // No changed() is sent from here; outside the constructor, the callers send it once their
    // other changes are made.
    m_state.progressShown = false;
    m_state.indeterminate = false;
    m_state.progress = 0;
    m_state.remaining.clear();
}
