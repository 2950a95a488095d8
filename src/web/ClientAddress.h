#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The address of the client a request comes from, as the web server counts sign-ins and names
// it in events. Peer is the address that connected; ForwardedFor the request's X-Forwarded-For
// lines in the order they came; TrustedProxies the proxies of [Web] TrustedProxies (as
// IpAddressText gives them).
//
// A peer that is no trusted proxy is the client, whatever it forwards. Behind trusted proxies the
// header is read from its end, where the nearest proxy added its client: each address that is
// itself a trusted proxy passes the reading on to the one before it, and the first that is not
// is the client. Only an IP address counts: where the last trusted proxy added anything else,
// that proxy is the client.
QString ClientAddress(const QString& Peer, const QList<QByteArray>& ForwardedFor,
                      const QStringList& TrustedProxies);
