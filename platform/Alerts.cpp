#include "platform/Alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/Dispatch.h"

void Alerts::beep()
{
    QApplication::beep();
}

void Alerts::show(const Request& request, Completion completion)
{
    auto run = [request, completion = std::move(completion)]() mutable {
        current().present(request, completion ? std::move(completion) : Completion([](int) {}));
    };
    if (Dispatch::isMainThread())
        run();
    else
        Dispatch::main(std::move(run));
}

void Alerts::showOneButton(const QString& title, const QString& message, const QString& button,
                           Completion completion, QWidget* window)
{
    show(Request{title, message, {button}, window}, std::move(completion));
}

void Alerts::showTwoButton(const QString& title, const QString& message, const QString& okButton,
                           const QString& cancelButton, Completion completion, QWidget* window)
{
    show(Request{title, message, {okButton, cancelButton}, window}, std::move(completion));
}

void DialogAlerts::present(const Request& request, Completion completion)
{
    auto* box = new QMessageBox(request.window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // An alert may be the only window for a moment (between the welcome window
    // and the main window); closing it must never end the program.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setIcon(QMessageBox::NoIcon);
    box->setText(request.title);
    box->setInformativeText(request.message);
    QStringList buttons = request.buttons;
    if (buttons.isEmpty())
        buttons << QStringLiteral("OK");
    QList<QAbstractButton*> created;
    for (int i = 0; i < buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        created << box->addButton(buttons.at(i), role);
    }
    const qsizetype preferred =
        request.defaultButton >= 0 && request.defaultButton < created.size() ? request.defaultButton : 0;
    box->setDefaultButton(qobject_cast<QPushButton*>(created.at(preferred)));
    QObject::connect(box, &QMessageBox::finished, box, [box, created, completion](int) {
        const int index = created.indexOf(box->clickedButton());
        // Closing the box without a button counts as its last button, the usual "Cancel".
        const int code = Alerts::kFirstButton + (index >= 0 ? index : created.size() - 1);
        if (completion)
            completion(code);
    });
    if (request.window) {
        // A sheet blocks only its window.
        box->open();
    } else {
        // An alert of the whole program blocks every window until it is answered.
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}
