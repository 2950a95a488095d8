#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A TCP connection to 127.0.0.1:Port, as a client of the tests writes its requests by hand;
// closed with the object.
class TConnection {
public:
    // ReceiveBuffer, when not 0, keeps what the server may send ahead of the reader that small.
    explicit TConnection(int Port, int ReceiveBuffer = 0)
        : FSocket(socket(AF_INET, SOCK_STREAM, 0)) {
        if (ReceiveBuffer > 0)
            setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(static_cast<uint16_t>(Port));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = FSocket >= 0 && connect(FSocket, reinterpret_cast<const sockaddr*>(&Address),
                                             sizeof Address) == 0;
    }
    ~TConnection() {
        if (FSocket >= 0)
            close(FSocket);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool Connected() const { return FConnected; }
    // Whether the server was seen closing the connection.
    bool Closed() const { return FClosed; }

    // Sends Bytes; false when the server takes them no more.
    bool Send(const std::string& Bytes) {
        return send(FSocket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(Bytes.size());
    }

    // Reads until the server closes or Timeout passes; what arrived.
    std::string ReadUntilClosed(std::chrono::milliseconds Timeout) {
        return ReadUntil(Timeout, [](const std::string&) { return false; });
    }

    // Reads until the head of the answer is in (with what came of the body behind it), the
    // server closes or Timeout passes.
    std::string ReadHead(std::chrono::milliseconds Timeout) {
        return ReadUntil(Timeout, [](const std::string& Got) {
            return Got.find("\r\n\r\n") != std::string::npos;
        });
    }

    // Sends Request and reads until the server closes or Timeout passes.
    std::string Ask(const std::string& Request, std::chrono::milliseconds Timeout) {
        return Send(Request) ? ReadUntilClosed(Timeout) : std::string();
    }

private:
    template <typename TDone>
    std::string ReadUntil(std::chrono::milliseconds Timeout, const TDone& Done) {
        std::string Answer;
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (!FClosed && !Done(Answer)) {
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            pollfd Wait{FSocket, POLLIN, 0};
            if (Left.count() <= 0 || poll(&Wait, 1, static_cast<int>(Left.count())) <= 0)
                break;
            char Buffer[65536];
            const ssize_t Got = recv(FSocket, Buffer, sizeof Buffer, 0);
            if (Got <= 0)
                FClosed = true;
            else
                Answer.append(Buffer, static_cast<size_t>(Got));
        }
        return Answer;
    }

    int FSocket;
    bool FConnected = false;
    bool FClosed = false;
};

// An answer as the tests read it; header names in lower case.
struct TAnswer {
    int Status = 0;
    std::multimap<std::string, std::string> Headers;
    QByteArray Body;

    std::string Header(const std::string& Name) const {
        const auto Found = Headers.find(Name);
        return Found == Headers.end() ? std::string() : Found->second;
    }
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

// Raw as an answer: its status, headers and all that follows them.
inline TAnswer Parse(const std::string& Raw) {
    TAnswer Answer;
    const size_t End = Raw.find("\r\n\r\n");
    if (End == std::string::npos || Raw.compare(0, 9, "HTTP/1.1 ") != 0)
        return Answer;
    Answer.Status = std::stoi(Raw.substr(9, 3));
    size_t Line = Raw.find("\r\n") + 2;
    while (Line < End) {
        const size_t Next = Raw.find("\r\n", Line);
        const std::string Text = Raw.substr(Line, Next - Line);
        const size_t Colon = Text.find(':');
        std::string Name = Text.substr(0, Colon);
        for (char& C : Name)
            C = char(std::tolower(static_cast<unsigned char>(C)));
        Answer.Headers.emplace(Name, Text.substr(Text.find_first_not_of(' ', Colon + 1)));
        Line = Next + 2;
    }
    Answer.Body = QByteArray::fromStdString(Raw.substr(End + 4));
    return Answer;
}

// The header line of an HTTP Basic credential.
inline std::string Basic(const char* Name, const char* Password) {
    return "Authorization: Basic " +
           QByteArray(QByteArray(Name) + ':' + Password).toBase64().toStdString() + "\r\n";
}
