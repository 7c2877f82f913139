/*
 * Builds the welcome form and passes its button's click to the sign-in request.
 */
#include "shell/app/KRWelcomeController.h"

#include "shell/service/KRSigninRequest.h"
#include "ui_Welcome.h"

KRWelcomeController::KRWelcomeController(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::Welcome>())
{
    m_ui->setupUi(this);
    connect(m_ui->signinButton, &QPushButton::clicked, this, &KRWelcomeController::openSignin);
}

// Defined here, where Ui::Welcome is complete, as unique_ptr's deleter needs.
KRWelcomeController::~KRWelcomeController() = default;

void KRWelcomeController::openSignin()
{
    KRSigninRequest::openSigninPage();
}
