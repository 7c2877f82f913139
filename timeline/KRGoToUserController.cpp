/*
 * Takes a typed name, asks the service for that user's feed and, if the request succeeds, posts a
 * notification to show the profile and closes the dialog with 1. A name that fails the user name
 * check skips the request and goes straight to the notification. While a request runs the Go
 * button is disabled, which also serves as the flag that keeps go from starting a second one.
 */
#include "timeline/KRGoToUserController.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRAccount.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_GoToUser.h"

KRGoToUserController::KRGoToUserController(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::GoToUser>())
{
    setObjectName(QStringLiteral("GoToUserController"));
    m_ui->setupUi(this);
    connect(m_ui->goButton, &QPushButton::clicked, this, [this] { go(); });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
}

// Ui::GoToUser is complete here, as the unique_ptr needs in order to delete it.
KRGoToUserController::~KRGoToUserController() = default;

QString KRGoToUserController::usernameFromText(const QString& text)
{
    QString name = text.trimmed();
    // Spaces go first, so " @anna " gives "anna". Only one sign is removed: "@@anna" gives
    // "@anna".
    if (name.size() >= 2 && name.startsWith(QLatin1Char('@')))
        name.remove(0, 1);
    return name;
}

void KRGoToUserController::go()
{
    const QString username = usernameFromText(m_ui->usernameField->text());
    // The button's state is tested as well, since go is public and can be called without a click.
    if (username.isEmpty() || !m_ui->goButton->isEnabled())
        return;
    // Only a plain user name is asked about; the window shows the service's own
    // page of anything else in the browser.
    if (!KRAccount::isSafeUsername(username)) {
        showProfile(username);
        return;
    }
    m_ui->progressSpinner->startAnimation();
    m_ui->goButton->setEnabled(false);
    QPointer<KRGoToUserController> self(this);
    // Only whether the user exists counts: the feed comes without its posts.
    KRClient::withPath(QStringLiteral("/posts/") + kr_urlEncoded(username))
        .getWithQueryArguments({{QStringLiteral("count"), 0}}, [self, username](const HttpResponse& response) {
            // Only the status counts: a user the service knows has a feed.
            const bool exists = response.succeeded();
            // The widgets are changed on the main thread, where the weak pointer tells whether the
            // dialog still exists.
            Dispatch::main([self, username, exists] {
                if (!self)
                    return;
                self->m_ui->progressSpinner->stopAnimation();
                self->m_ui->goButton->setEnabled(true);
                if (!exists) {
                    // The dialog stays open with the button enabled again, so the name can be
                    // corrected.
                    Alerts::current().beep();
                    return;
                }
                self->showProfile(username);
            });
        });
}

void KRGoToUserController::showProfile(const QString& username)
{
    NotificationCenter::defaultCenter().post(TimelineNotifications::ShowUserProfile, this,
                                             {{TimelineNotifications::KeyUsername, username}});
    done(1);
}

void KRGoToUserController::cancel()
{
    done(0);
}

QLineEdit* KRGoToUserController::usernameField() const
{
    return m_ui->usernameField;
}

QBProgressSpinner* KRGoToUserController::progressSpinner() const
{
    return m_ui->progressSpinner;
}

QPushButton* KRGoToUserController::goButton() const
{
    return m_ui->goButton;
}
