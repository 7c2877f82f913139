/*
 * Builds a top-level window with one centred label and keeps its text in step with the default
 * account. The text is read again on construction, on each show and when either account
 * notification arrives. Overlay requests open nothing; they are appended to a list as a prefix and
 * the argument, such as "profile:ann".
 */
#include "shell/seams/KRMainWindowStandIn.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/ShellNotifications.h"

KRMainWindowStandIn::KRMainWindowStandIn()
{
    m_window = new QWidget;
    m_window->setWindowTitle(QStringLiteral("Quillby"));
    auto* layout = new QVBoxLayout(m_window);
    m_label = new QLabel(m_window);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label);
    m_window->resize(480, 320);
    refresh();

    auto& center = NotificationCenter::defaultCenter();
    for (const QString& name : {ShellNotifications::RefreshAccounts, ShellNotifications::SwitchAccount})
        center.addObserver(m_window, name, [this](const Notification&) { refresh(); });
}

KRMainWindowStandIn::~KRMainWindowStandIn()
{
    // The window has no parent to delete it. The QPointer is null if it went earlier, which makes
    // this harmless, and the label and layout go with it.
    delete m_window;
}

KRMainWindow::Factory KRMainWindowStandIn::factory()
{
    return [] { return std::make_unique<KRMainWindowStandIn>(); };
}

QWidget* KRMainWindowStandIn::window()
{
    return m_window;
}

void KRMainWindowStandIn::showWindow()
{
    refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // The flag is set before posting, so an observer that shows the window again from inside the
    // notification does not cause a second post.
    if (!m_postedInitialLoad) {
        // Stands for the first service page having loaded.
        m_postedInitialLoad = true;
        NotificationCenter::defaultCenter().post(ShellNotifications::InitialHybridLoadDidComplete, m_window);
    }
}

void KRMainWindowStandIn::closeWindow()
{
    m_window->close();
}

bool KRMainWindowStandIn::isWindowVisible() const
{
    return m_window->isVisible();
}

void KRMainWindowStandIn::showConversationWithPostID(const QString& postID)
{
    m_requests << QStringLiteral("conversation:") + postID;
}

void KRMainWindowStandIn::showProfileWithUsername(const QString& username)
{
    m_requests << QStringLiteral("profile:") + username;
}

void KRMainWindowStandIn::usernameOfPostID(const QString&, std::function<void(const QString&)> completion)
{
    completion(QString());
}

QString KRMainWindowStandIn::shownText() const
{
    return m_label->text();
}

void KRMainWindowStandIn::refresh()
{
    const auto account = KRSettings::defaultAccount();
    m_label->setText(account ? QStringLiteral("Signed in as @%1").arg(account->username())
                             : QStringLiteral("Not signed in"));
}
