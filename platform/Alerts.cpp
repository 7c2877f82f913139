#include "platform/Alerts.h"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include "platform/Dispatch.h"

namespace {

// A message of a line or two reads as a line or two.
constexpr int kMinimumWidthInCharacters = 60;

} // namespace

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
    // Titles and messages carry the service's error texts, page titles and book
    // titles: they show as written, never as markup, and hold no live link.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.title);
    box->setInformativeText(request.message);
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box->findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
    // Left to itself the box wraps its message at the width of its buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        int width = box->fontMetrics().averageCharWidth() * kMinimumWidthInCharacters;
        if (const QScreen* screen = box->screen())
            width = std::min(width, screen->availableGeometry().width() * 2 / 3);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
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
