#pragma once

#include <memory>

#include <QDialog>

class QLineEdit;
class QPushButton;
class QBProgressSpinner;

namespace Ui {
class GoToUser;
}

// The Go to User sheet: a name the service knows opens that user's profile;
// any other gets the alert sound and the sheet stays for another try.
class KRGoToUserController : public QDialog
{
    Q_OBJECT

public:
    explicit KRGoToUserController(QWidget* parent = nullptr);
    ~KRGoToUserController() override;

    // Checks the typed name with the service.
    void go();
    // Ends the sheet with 0.
    void cancel();

    // The name as typed, without one leading "@" (a lone "@" stays) and surrounding spaces.
    static QString usernameFromText(const QString& text);

    QLineEdit* usernameField() const;
    QBProgressSpinner* progressSpinner() const;
    QPushButton* goButton() const;

private:
    void showProfile(const QString& username);

    std::unique_ptr<Ui::GoToUser> m_ui;
};
