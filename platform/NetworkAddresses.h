#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What kind of place an address is, for fetches that must not reach into the
// user's own machine or network on someone else's say.
namespace NetworkAddresses {

// Reachable on the public internet: not loopback, private, link-local, shared
// (carrier-grade NAT), multicast, documentation or otherwise reserved; an IPv6
// address that carries an IPv4 one is judged by it.
bool isPublic(const QHostAddress& address);
// Resolves `host` (a name or an address literal). Blocks: call it off the main thread.
QList<QHostAddress> resolve(const QString& host);

} // namespace NetworkAddresses
