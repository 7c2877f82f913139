/*
 * Tests addresses against lists of reserved subnets and turns a host name into addresses. An
 * address that carries an IPv4 one is reduced to it first, so both forms meet the same list.
 * resolve does not filter, so its results still need isPublic.
 */
#include "platform/NetworkAddresses.h"

#include <QHostInfo>

namespace NetworkAddresses {

namespace {

bool inAny(const QHostAddress& address, std::initializer_list<const char*> subnets)
{
    for (const char* subnet : subnets) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))))
            return true;
    }
    return false;
}

} // namespace

bool isPublic(const QHostAddress& address)
{
    if (address.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also the IPv4 inside ::ffff:a.b.c.d
    if (isV4) {
        return !inAny(QHostAddress(v4),
                      {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                       "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16", "198.18.0.0/15",
                       "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "240.0.0.0/4"});
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // NAT64 and 6to4 carry an IPv4 address: judge that one.
    if (address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96"))))
        return isPublic(QHostAddress(quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8
                                     | bytes[15]));
    if (address.isInSubnet(QHostAddress::parseSubnet(QStringLiteral("2002::/16"))))
        return isPublic(QHostAddress(quint32(bytes[2]) << 24 | quint32(bytes[3]) << 16 | quint32(bytes[4]) << 8
                                     | bytes[5]));
    return !inAny(address, {"::/128", "::1/128", "::/96", "100::/64", "2001:db8::/32", "2001::/23", "fc00::/7",
                            "fe80::/10", "fec0::/10", "ff00::/8"});
}

QList<QHostAddress> resolve(const QString& host)
{
    // A literal comes back without a lookup; a failed lookup gives an empty list.
    const QHostAddress literal(host);
    if (!literal.isNull())
        return {literal};
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError)
        return {};
    return info.addresses();
}

} // namespace NetworkAddresses
