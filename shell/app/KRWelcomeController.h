#pragma once

#include <functional>
#include <memory>

#include <QWidget>

namespace Ui {
class Welcome;
}

// The window shown while no account is signed in. Its one button opens the
// service's sign-in page in the browser; the page hands the token back through
// a "quillby://signin/..." link.
class KRWelcomeController : public QWidget
{
    Q_OBJECT

public:
    explicit KRWelcomeController(QWidget* parent = nullptr);
    ~KRWelcomeController() override;

    // The button's action: opens the service's sign-in page.
    void openSignin();

private:
    std::unique_ptr<Ui::Welcome> m_ui;
};
