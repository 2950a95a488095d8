#pragma once

#include <QString>
#include <optional>
#include <string>

// A setting that names where a server of the program listens, as the operator's messages name
// it: Key ("[Metrics] Listen"), an example port, and what stays off when the address cannot be
// used ("de metrics staan uit").
struct TListenSetting {
    QString Key;
    int ExamplePort = 0;
    QString Off;
};

inline const TListenSetting MetricsListenSetting{QStringLiteral("[Metrics] Listen"), 9732,
                                                 QStringLiteral("de metrics staan uit")};
inline const TListenSetting WebListenSetting{QStringLiteral("[Web] Listen"), 8080,
                                             QStringLiteral("de webpagina staat uit")};

// The address civetweb is to listen on for Listen ("host:port" or a bare port, which means
// loopback); none, with Error set in Dutch, for anything else. IPv6 addresses are refused: the
// system's civetweb is built without IPv6.
std::optional<std::string> ListenAddress(const TListenSetting& Setting, const QString& Listen,
                                         QString& Error);

// Whether the host of an address ListenAddress made is reached from this machine only
// (127.0.0.0/8 or "localhost").
bool IsLoopbackAddress(const std::string& Address);
