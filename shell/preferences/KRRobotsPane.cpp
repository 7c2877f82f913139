/*
 * Shows two separate AI settings: the account's, kept on the server with a local copy, and this
 * computer's own model. A click on the account checkbox is saved locally, announced and then
 * posted; in the other direction, showing the pane or returning to the application asks the server
 * and stores its answer. The model's checkbox only forwards clicks to KRLocalModelSwitch, whose
 * state is the single source for the lower half: each changed() redraws it in showLocalModel().
 * Replies from the server go through Dispatch::main before they touch settings or widgets.
 */
#include "shell/preferences/KRRobotsPane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/preferences/KRLocalModelSwitch.h"
#include "shell/preferences/PreferencesLayout.h"
#include "shell/seams/KRLocalModel.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRSession.h"

namespace {

// The bar's steps for a fraction of 0...1.
constexpr int kProgressSteps = 1000;

} // namespace

KRRobotsPane::KRRobotsPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_robotsGlobalCheckbox =
        new QCheckBox(QStringLiteral("Use AI for photo descriptions, summaries and dictation"), this);
    // clicked and not toggled: the box is also set from the saved setting and from the server's
    // answer, and those changes must not be posted back as if the user had made them.
    connect(m_robotsGlobalCheckbox, &QCheckBox::clicked, this, &KRRobotsPane::aiGlobalCheckboxChecked);
    m_robotsGlobalSpinner = PreferencesLayout::makeSpinner(this);
    row->addWidget(m_robotsGlobalCheckbox);
    row->addWidget(m_robotsGlobalSpinner);
    row->addStretch();
    layout->addLayout(row);
    auto* info = new QLabel(QStringLiteral("This setting belongs to your Quillby account and applies on "
                                           "every device."),
                            this);
    info->setWordWrap(true);
    info->setEnabled(false);
    layout->addWidget(info);

    layout->addSpacing(16);
    m_robotsCheckbox = new QCheckBox(QStringLiteral("Use a local AI model on this computer"), this);
    connect(m_robotsCheckbox, &QCheckBox::clicked, this, &KRRobotsPane::aiCheckboxChecked);
    layout->addWidget(m_robotsCheckbox);
    m_robotsStatusField = new QLabel(this);
    m_robotsStatusField->setWordWrap(true);
    m_robotsStatusField->setEnabled(false);
    layout->addWidget(m_robotsStatusField);
    m_downloadModelStatusField = new QLabel(QStringLiteral("Downloading the AI model..."), this);
    layout->addWidget(m_downloadModelStatusField);
    m_downloadModelProgressBar = new QProgressBar(this);
    // A progress bar counts in whole numbers, so the fraction from the switch is shown in
    // thousandths.
    m_downloadModelProgressBar->setRange(0, kProgressSteps);
    m_downloadModelProgressBar->setTextVisible(false);
    layout->addWidget(m_downloadModelProgressBar);
    m_downloadModelRemainingField = new QLabel(this);
    m_downloadModelRemainingField->setEnabled(false);
    layout->addWidget(m_downloadModelRemainingField);
    layout->addStretch();

    setupRobotsGlobalSettings();
    // The switch reads the setting and the files in its constructor, before changed() is
    // connected, so the first state has to be drawn by hand below. As a child of the pane it lives
    // as long as the pane does.
    m_localModel = new KRLocalModelSwitch(this);
    connect(m_localModel, &KRLocalModelSwitch::changed, this, &KRRobotsPane::showLocalModel);
    showLocalModel();
}

KRModelDownloader* KRRobotsPane::robotsController() const
{
    // The downloader remains the switch's own; callers must not delete it or keep it longer than
    // the pane.
    return m_localModel->downloader();
}

void KRRobotsPane::paneWillShow()
{
    m_localModel->updateRobotsSettingsIfAllowed();
    refreshRobotsGlobalSettingsFromServer();
}

void KRRobotsPane::applicationDidBecomeActive(bool paneShown)
{
    // The machine or the files may have changed while the user was elsewhere, so the model is
    // looked at on each return. The server is asked only when the pane is the chosen one, which
    // saves a request at each switch between applications.
    m_localModel->updateRobotsSettingsIfAllowed();
    if (paneShown)
        refreshRobotsGlobalSettingsFromServer();
}

// The account's AI setting

void KRRobotsPane::setupRobotsGlobalSettings()
{
    // Shows the saved copy at once, without waiting for the server. With no account there is
    // nothing the setting could belong to, so the box is disabled.
    m_robotsGlobalCheckbox->setChecked(KRSettings::boolForKey(SettingsKeys::IsUsingAI));
    m_robotsGlobalCheckbox->setEnabled(KRSettings::defaultAccount().has_value());
    m_robotsGlobalSpinner->hide();
}

bool KRRobotsPane::isRobotsGlobalSpinning() const
{
    return !m_robotsGlobalSpinner->isHidden();
}

void KRRobotsPane::refreshRobotsGlobalSettingsFromServer()
{
    const std::optional<KRAccount> account = KRSettings::defaultAccount();
    // The request needs an account, its name and its stored token. If one is missing, the box
    // keeps showing the saved setting.
    if (!account || account->username().isEmpty())
        return;
    const KeychainStore::Result token = KRSession::shared().item(KeychainServices::Service, account->username());
    if (!token.found())
        return;
    // The reply comes later, when the pane may be gone or another account current. Hence the
    // guarded pointer, and a copy of the account that was asked about.
    QPointer<KRRobotsPane> self(this);
    const KRAccount current = *account;
    KRClient::withPath(QStringLiteral("/account/verify"))
        .postWithParams({{QStringLiteral("token"), token.value}}, [self, current](const HttpResponse& response) {
            // A reply that is not a map, or lacks the field, gives an invalid value, which the
            // type check below turns away.
            const QVariant value = response.parsed.typeId() == QMetaType::QVariantMap
                                       ? response.parsedMap().value(QStringLiteral("is_using_ai"))
                                       : QVariant();
            // The flag may come as a boolean or as a number: true, 1 and 1.0 all mean on. Anything
            // else, such as text or null, is ignored and the saved setting stays, where toBool()
            // alone would turn a null into off.
            const int kind = value.typeId();
            if (kind != QMetaType::Bool && kind != QMetaType::Double && kind != QMetaType::LongLong &&
                kind != QMetaType::Int)
                return;
            const bool on = value.toBool();
            Dispatch::main(self, [self, current, on] {
                // The answer is the account's that was current when it was asked for.
                KRSettings::setBool(on, SettingsKeys::IsUsingAI, current);
                // If the user went from account A to B in the meantime, A's answer is stored under
                // A, but the box goes on showing B's setting.
                if (KRSettings::defaultAccount() == current)
                    self->m_robotsGlobalCheckbox->setChecked(on);
                NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, self->window());
            });
        });
}

void KRRobotsPane::aiGlobalCheckboxChecked()
{
    const bool on = m_robotsGlobalCheckbox->isChecked();
    // Saved and announced before the request is sent, so the rest of the application follows the
    // click without waiting for the network.
    KRSettings::setBool(on, SettingsKeys::IsUsingAI);
    NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, window());
    m_robotsGlobalSpinner->show();
    QPointer<KRRobotsPane> self(this);
    KRClient::withPath(QStringLiteral("/account/ai"))
        .postWithParams({{QStringLiteral("is_using_ai"), on ? 1 : 0}}, [self](const HttpResponse&) {
            // The reply's content is not read; its arrival just ends the spinner.
            Dispatch::main(self, [self] { self->m_robotsGlobalSpinner->hide(); });
        });
}

// The on-device model

void KRRobotsPane::aiCheckboxChecked()
{
    // By the time clicked arrives the box already has its new value, so this passes on what the
    // user wants. The switch decides what becomes of it, and its next changed() sets the box to
    // the real state.
    m_localModel->setChecked(m_robotsCheckbox->isChecked());
}

void KRRobotsPane::showLocalModel()
{
    // Draws everything from the state each time, so it can be called at any moment and as often as
    // needed. Setting the box here does not emit clicked, so it does not lead back to
    // aiCheckboxChecked().
    const KRLocalModelSwitch::State& state = m_localModel->state();
    m_robotsCheckbox->setChecked(state.checked);
    m_robotsCheckbox->setEnabled(state.enabled);
    m_robotsStatusField->setText(state.status);
    m_downloadModelProgressBar->setVisible(state.progressShown);
    m_downloadModelStatusField->setVisible(state.progressShown);
    if (state.indeterminate) {
        // A range of 0 to 0 makes the bar show that it is busy, without a position.
        m_downloadModelProgressBar->setRange(0, 0);
    } else {
        // The range is put back before the value, as the bar may still be in its busy form. The
        // fraction is cut to a whole step: 0.4567 becomes 456 of 1000.
        m_downloadModelProgressBar->setRange(0, kProgressSteps);
        m_downloadModelProgressBar->setValue(int(state.progress * kProgressSteps));
    }
    m_downloadModelRemainingField->setText(state.remaining);
    // The line needs both a running progress display and a known time, so an unknown time leaves
    // no empty row.
    m_downloadModelRemainingField->setVisible(state.progressShown && !state.remaining.isEmpty());
}

void KRRobotsPane::testPrompt()
{
    // The answer goes to the log and no widget changes; noquote() prints it without the quotes and
    // escapes qInfo() would add.
    KRLocalModel::current().runPrompt(QStringLiteral("What color is the sky?"),
                                      [](const QString& answer) { qInfo().noquote() << "answer:" << answer; });
}
