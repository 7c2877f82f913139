#pragma once

#include <functional>

#include <QString>

// The program's one- and two-button alerts. Callable from any thread, also the
// HTTP client's: the alert is always made later on the main thread, and the call
// returns at once. Empty arguments take the defaults: title "Error", message
// "The request could not be completed. Please try again.", buttons "OK" and
// "Cancel". The completion, when given, receives 1000 for the first button and
// 1001 for the second.
void kr_showOneButtonAlert(const QString& title, const QString& message, const QString& button = QString(),
                           std::function<void(int response)> completion = {});
void kr_showTwoButtonAlert(const QString& title, const QString& message, const QString& okButton = QString(),
                           const QString& cancelButton = QString(), std::function<void(int response)> completion = {});
