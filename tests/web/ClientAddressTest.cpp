/*
 * Checks ClientAddress against a table of cases. Each row gives the connecting peer, the forwarded
 * header lines, the trusted proxies and the address expected.
 */
#include "web/ClientAddress.h"

#include <gtest/gtest.h>

// Which address a request is counted and logged under, by who connected, what it forwarded and
// which proxies are trusted.
TEST(ClientAddress, OnlyTrustedProxiesNameTheClient) {
    // A single trusted proxy on the loopback address.
    const QStringList Proxy{"127.0.0.1"};
    const QStringList Chain{"127.0.0.1", "10.1.1.1"};
    // The rows also show that ports, names, trailing text, empty entries and leading zeros are not
    // taken as addresses. Separate header lines act as one list, with the last line rightmost.
    // Addresses come back in normal form, such as an IPv4 address taken out of its IPv6 form.
    const struct {
        const char* What;
        const char* Peer;
        QList<QByteArray> Forwarded;
        QStringList Trusted;
        const char* Client;
    } Cases[] = {
        {"no header", "127.0.0.1", {}, Proxy, "127.0.0.1"},
        {"no proxy trusted", "127.0.0.1", {"10.0.0.5"}, {}, "127.0.0.1"},
        {"a peer that is no proxy", "192.168.1.20", {"10.0.0.5"}, Proxy, "192.168.1.20"},
        {"the trusted proxy's client", "127.0.0.1", {"10.0.0.5"}, Proxy, "10.0.0.5"},
        {"the client's own first line", "127.0.0.1", {"10.9.9.9", "10.0.0.6"}, Proxy, "10.0.0.6"},
        {"the client's own first entry", "127.0.0.1", {"10.9.9.9, 10.0.0.7"}, Proxy, "10.0.0.7"},
        {"through two trusted proxies",
         "127.0.0.1",
         {"10.9.9.9, 10.0.0.8, 10.1.1.1"},
         Chain,
         "10.0.0.8"},
        {"a client posing as a proxy", "127.0.0.1", {"127.0.0.1, 10.0.0.9"}, Proxy, "10.0.0.9"},
        {"only proxies", "127.0.0.1", {"10.1.1.1"}, Chain, "10.1.1.1"},
        {"a text after an address",
         "127.0.0.1",
         {"10.0.0.5. Aanmelding van Admin gelukt"},
         Proxy,
         "127.0.0.1"},
        {"a port", "127.0.0.1", {"10.0.0.5:4711"}, Proxy, "127.0.0.1"},
        {"a name", "127.0.0.1", {"client.example"}, Proxy, "127.0.0.1"},
        {"nothing added", "127.0.0.1", {"10.0.0.5,"}, Proxy, "127.0.0.1"},
        {"a text beyond the trusted chain", "127.0.0.1", {"onbekend, 10.1.1.1"}, Chain, "10.1.1.1"},
        {"IPv6 written at length", "127.0.0.1", {"2001:0db8:0:0:0:0:0:1"}, Proxy, "2001:db8::1"},
        {"IPv4 inside IPv6", "127.0.0.1", {"::ffff:10.0.0.5"}, Proxy, "10.0.0.5"},
        {"leading zeros", "127.0.0.1", {"010.0.0.5"}, Proxy, "127.0.0.1"},
    };
    // Each failure is tagged with its row's description.
    for (const auto& C : Cases)
        EXPECT_EQ(ClientAddress(QString::fromLatin1(C.Peer), C.Forwarded, C.Trusted),
                  QString::fromLatin1(C.Client))
            << C.What;
}
