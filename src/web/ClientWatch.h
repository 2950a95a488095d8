#pragma once

struct mg_connection;

// Whether the client of a request has closed its connection, seen on the socket without taking
// anything from it, so that work done for a client that left (a clip) can stop. Civetweb hands
// out no socket: it is found among the process's descriptors by the connection's ports and the
// client's address. When it cannot be found, the client counts as present.
class TClientWatch {
public:
    // The request thread of Conn, while it answers.
    explicit TClientWatch(mg_connection* Conn);
    ~TClientWatch();
    TClientWatch(const TClientWatch&) = delete;
    TClientWatch& operator=(const TClientWatch&) = delete;

    // Whether the client has closed or reset its end (a client that only stops sending, and
    // still reads, counts as gone too: HTTP clients do not). Any thread; never blocks.
    bool Gone() const;

private:
    int FSocket = -1; // a duplicate of the connection's socket
};
