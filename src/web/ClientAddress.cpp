#include "web/ClientAddress.h"

#include "base/uConfig.h"

QString ClientAddress(const QString& Peer, const QList<QByteArray>& ForwardedFor,
                      const QStringList& TrustedProxies) {
    QString Client = IpAddressText(Peer).value_or(Peer);
    // Lines that came apart are one list, as a proxy that appends to the header reads them.
    QList<QByteArray> Hops;
    for (const QByteArray& Line : ForwardedFor)
        Hops << Line.split(',');
    while (TrustedProxies.contains(Client) && !Hops.isEmpty()) {
        const std::optional<QString> Added =
            IpAddressText(QString::fromLatin1(Hops.takeLast().trimmed()));
        if (!Added)
            break;
        Client = *Added;
    }
    return Client;
}
