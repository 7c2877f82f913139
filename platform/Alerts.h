#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/Replaceable.h"

class DialogAlerts;

// Alerts with one, two or three buttons. The answer is the code of the button
// pressed: 1000 for the first, 1001 for the second, 1002 for the third.
// Production shows the desktop's message boxes; tests install a recorder.
class Alerts : public Replaceable<Alerts, DialogAlerts>
{
public:
    static constexpr int kFirstButton = 1000;
    static constexpr int kSecondButton = 1001;
    static constexpr int kThirdButton = 1002;

    struct Request
    {
        QString title;
        QString message;
        QStringList buttons;       // first button first; an empty list means one "OK"
        QPointer<QWidget> window;  // shown as a sheet of that window when given
        // The index of the button that Return presses: a question whose first
        // button loses something names its safe button here.
        int defaultButton = 0;
    };
    using Completion = std::function<void(int response)>;

    virtual ~Alerts() = default;
    // Called on the main thread; the completion runs on the main thread.
    virtual void present(const Request& request, Completion completion) = 0;
    // The desktop's alert sound: a refusal that needs no words. Main thread.
    virtual void beep();

    // Callable from any thread: the alert is shown on the main thread.
    static void show(const Request& request, Completion completion = {});
    static void showOneButton(const QString& title, const QString& message, const QString& button,
                              Completion completion = {}, QWidget* window = nullptr);
    static void showTwoButton(const QString& title, const QString& message, const QString& okButton,
                              const QString& cancelButton, Completion completion = {}, QWidget* window = nullptr);
};

// The desktop's message boxes.
class DialogAlerts : public Alerts
{
public:
    void present(const Request& request, Completion completion) override;
};
