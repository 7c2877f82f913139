/*
 * Both functions replace empty texts on the calling thread, then pass the main thread a closure
 * that shows the alert.
 */
#include "shell/helpers/AlertExtensions.h"

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "shell/helpers/NetworkMessages.h"

namespace {

QString orDefault(const QString& text, const QString& fallback)
{
    // A null string counts as empty too, while a text of only spaces is kept.
    return text.isEmpty() ? fallback : text;
}

} // namespace

void kr_showOneButtonAlert(const QString& title, const QString& message, const QString& button,
                           std::function<void(int response)> completion)
{
    // The captures are evaluated before the dispatch, so the closure owns its strings and the
    // caller's references may end before the alert appears.
    Dispatch::main([title = orDefault(title, QStringLiteral("Error")), message = orDefault(message, qb_generalFailureMessage()),
                    button = orDefault(button, QStringLiteral("OK")), completion = std::move(completion)] {
        Alerts::showOneButton(title, message, button, completion);
    });
}

void kr_showTwoButtonAlert(const QString& title, const QString& message, const QString& okButton,
                           const QString& cancelButton, std::function<void(int response)> completion)
{
    // The lambda is not mutable, so the completion moved into it is const there and cannot be
    // moved onward.
    Dispatch::main([title = orDefault(title, QStringLiteral("Error")), message = orDefault(message, qb_generalFailureMessage()),
                    okButton = orDefault(okButton, QStringLiteral("OK")),
                    cancelButton = orDefault(cancelButton, QStringLiteral("Cancel")), completion = std::move(completion)] {
        Alerts::showTwoButton(title, message, okButton, cancelButton, completion);
    });
}
