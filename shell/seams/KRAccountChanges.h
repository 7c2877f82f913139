#pragma once

#include <functional>

// What stops the current account from being current: another account chosen
// in its place, or every account signed out.
enum class KRAccountChange { SwitchAccount, SignOut };

// The question asked before the current account stops being current, answered
// by the part of the program that holds work of that account not yet finished
// (notes that have not reached the service). The application delegate installs
// it from its services; the main window asks it before it switches accounts and
// the delegate before it signs out. Main thread only.
namespace KRAccountChanges {

using Confirm = std::function<void(KRAccountChange change, std::function<void(bool proceed)> done)>;

// Replaces the question (an empty one goes on at once).
void install(Confirm confirm);
// Calls `done`, now or later, with whether the change may go on.
void confirm(KRAccountChange change, std::function<void(bool proceed)> done);

} // namespace KRAccountChanges
