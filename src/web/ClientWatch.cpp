#include "web/ClientWatch.h"

#include <QDir>
#include <arpa/inet.h>
#include <cerrno>
#include <civetweb.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port of Address and its host as civetweb writes it; port 0 for a socket of another family.
int PortAndHost(const sockaddr_storage& Address, char* Host, socklen_t HostSize) {
    if (Address.ss_family == AF_INET) {
        const auto& In = reinterpret_cast<const sockaddr_in&>(Address);
        inet_ntop(AF_INET, &In.sin_addr, Host, HostSize);
        return ntohs(In.sin_port);
    }
    if (Address.ss_family == AF_INET6) {
        const auto& In = reinterpret_cast<const sockaddr_in6&>(Address);
        inet_ntop(AF_INET6, &In.sin6_addr, Host, HostSize);
        return ntohs(In.sin6_port);
    }
    return 0;
}

// Whether Socket is the server's end of the connection from Client (address and port) to the
// local port ServerPort.
bool IsConnection(int Socket, int ServerPort, const char* Client, int ClientPort) {
    sockaddr_storage Local{}, Peer{};
    socklen_t LocalSize = sizeof Local, PeerSize = sizeof Peer;
    char Host[INET6_ADDRSTRLEN] = {};
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &LocalSize) != 0 ||
        PortAndHost(Local, Host, sizeof Host) != ServerPort ||
        getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &PeerSize) != 0 ||
        PortAndHost(Peer, Host, sizeof Host) != ClientPort)
        return false;
    // Civetweb names an IPv4 client of an IPv6 socket without its ::ffff: prefix.
    const char* Plain = std::strncmp(Host, "::ffff:", 7) == 0 ? Host + 7 : Host;
    return std::strcmp(Host, Client) == 0 || std::strcmp(Plain, Client) == 0;
}

} // namespace

TClientWatch::TClientWatch(mg_connection* Conn) {
    const mg_request_info* Info = mg_get_request_info(Conn);
    if (!Info)
        return;
    const QStringList Descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& Name : Descriptors) {
        bool Number = false;
        const int Socket = Name.toInt(&Number);
        if (Number &&
            IsConnection(Socket, Info->server_port, Info->remote_addr, Info->remote_port)) {
            FSocket = ::dup(Socket);
            return;
        }
    }
}

TClientWatch::~TClientWatch() {
    if (FSocket >= 0)
        ::close(FSocket);
}

bool TClientWatch::Gone() const {
    if (FSocket < 0)
        return false;
    char Byte;
    const ssize_t Got = ::recv(FSocket, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (Got > 0)
        return false; // the client sent more (its next request): it is there
    if (Got == 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}
