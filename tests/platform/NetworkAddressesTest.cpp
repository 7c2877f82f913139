/*
 * Checks which IP addresses count as public, and that resolving a literal address gives just that
 * address.
 */
#include <gtest/gtest.h>

#include "platform/NetworkAddresses.h"

TEST(NetworkAddressesTest, OnlyAddressesOfThePublicInternetArePublic)
{
    struct Case
    {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"93.184.216.34", true},    {"8.8.8.8", true},          {"2606:4700::1111", true},
        {"127.0.0.1", false},       {"127.0.0.2", false},       {"10.1.2.3", false},
        {"172.16.0.1", false},      {"172.31.255.255", false},  {"172.32.0.1", true},
        {"192.168.1.1", false},     {"169.254.169.254", false}, {"100.64.0.1", false},
        {"0.0.0.0", false},         {"224.0.0.1", false},       {"255.255.255.255", false},
        {"198.18.0.1", false},      {"::1", false},             {"::", false},
        {"fe80::1", false},         {"fd00::1", false},         {"ff02::1", false},
        {"::ffff:10.0.0.1", false}, {"::ffff:8.8.8.8", true},   {"64:ff9b::a00:1", false},
        {"2002:c0a8:0101::1", false}, {"2001:db8::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetworkAddresses::isPublic(QHostAddress(QString::fromLatin1(c.address))), c.isPublic);
    }
    // A null address is not public either.
    EXPECT_FALSE(NetworkAddresses::isPublic(QHostAddress()));
    EXPECT_EQ(NetworkAddresses::resolve(QStringLiteral("10.0.0.7")), QList<QHostAddress>{QHostAddress("10.0.0.7")});
}
