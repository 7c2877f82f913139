#include "shell/seams/KRAccountChanges.h"

namespace KRAccountChanges {

namespace {

Confirm& installed()
{
    static Confirm confirm;
    return confirm;
}

} // namespace

void install(Confirm confirm)
{
    installed() = std::move(confirm);
}

void confirm(KRAccountChange change, std::function<void(bool proceed)> done)
{
    // A copy: the question may replace itself while it is being asked.
    const Confirm confirm = installed();
    if (!confirm) {
        done(true);
        return;
    }
    confirm(change, std::move(done));
}

} // namespace KRAccountChanges
