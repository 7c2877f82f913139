/*
 * Shows the welcome form, whose sign-in button announces the request and opens the account page
 * through UrlOpener.
 */
#include "shell/KRWelcomeController.h"

#include <QUrl>

#include "platform/UrlOpener.h"
#include "shell/ServiceURLs.h"
#include "ui_Welcome.h"

KRWelcomeController::KRWelcomeController(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::Welcome>())
{
    m_ui->setupUi(this);
    connect(m_ui->signinButton, &QPushButton::clicked, this, &KRWelcomeController::openSignin);
}

// Defined here, where ui_Welcome.h makes Ui::Welcome complete, as unique_ptr needs for deleting
// it.
KRWelcomeController::~KRWelcomeController() = default;

QString KRWelcomeController::signinURL()
{
    return ServiceBaseURL() + QStringLiteral("/account/mac");
}

void KRWelcomeController::openSignin()
{
    emit signinRequested();
    UrlOpener::current().openUrl(QUrl(signinURL()));
}
