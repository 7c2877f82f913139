#pragma once

#include <functional>

#include <QString>

class QWidget;

// The one policy for secrets (weblog passwords, tokens) that would travel over
// plain http: before one is first sent to a host that is not this machine, the
// user confirms it; declining sends and stores nothing.
namespace SecretTransport {

// Plain http to a host that is not loopback.
bool needsConfirmation(const QString& url);

// Calls `completion` with true at once when no confirmation is needed or the
// host was confirmed before in this run; otherwise asks with a two-button alert
// and calls it on the main thread with the answer.
void confirm(const QString& url, QWidget* window, std::function<void(bool allowed)> completion);

// Forgets the confirmed hosts (tests).
void reset();

} // namespace SecretTransport
