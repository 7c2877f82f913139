/*
 * Makes the About window on demand and hands it out as a tool window. The factory creates a new
 * controller for each request of its kind, the first window() call builds the widget, and
 * windowDidLoad then fills in the version, button and attribution. The labels exist only from then
 * on, so setupVersion needs window() to have run first.
 */
#include "shell/app/QBAboutController.h"

#include <QPushButton>
#include <QUrl>

#include "platform/UrlOpener.h"
#include "shell/helpers/AppInfo.h"

#include "ui_About.h"

QBAboutController::QBAboutController() = default;

QBAboutController::~QBAboutController()
{
    // The QPointer reads null once the widget has been destroyed elsewhere, which prevents a
    // second deletion.
    if (m_window)
        m_window->deleteLater();
}

KRToolWindow::Factory QBAboutController::toolWindowFactory(Factory fallback)
{
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::About)
            return std::make_unique<QBAboutController>();
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

QWidget* QBAboutController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_ui = std::make_unique<Ui::About>();
        m_ui->setupUi(m_window);
        // Qt's quit after the last window closes ignores this window, so leaving it open does not
        // keep the program running.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
        windowDidLoad();
    }
    return m_window;
}

QLabel* QBAboutController::versionField() const
{
    return m_ui ? m_ui->versionField : nullptr;
}

void QBAboutController::windowDidLoad()
{
    setupVersion();
    connect(m_ui->movieDatabaseButton, &QPushButton::clicked, this, &QBAboutController::openMovieDatabase);
    m_ui->attributionField->setText(
        QStringLiteral("Movie and show data comes from <a href=\"%1\">The Movie Database</a>. "
                       "This program uses its API but is not endorsed or certified by it.")
            .arg(kMovieDatabaseURL));
}

QString QBAboutController::versionText(const QString& shortVersion, const QString& buildVersion)
{
    if (shortVersion.isEmpty() || buildVersion.isEmpty())
        return QString();
    // Both values are inserted in one pass, so a "%2" inside the first would stay as plain text.
    return QStringLiteral("Version %1 (%2)").arg(shortVersion, buildVersion);
}

void QBAboutController::setupVersion()
{
    versionField()->setText(versionText(AppInfo::shortVersion(), AppInfo::buildVersion()));
}

void QBAboutController::openMovieDatabase()
{
    UrlOpener::current().openUrl(QUrl(kMovieDatabaseURL));
}
