#pragma once
// The listening socket and the single client of one TCP server, shared by the
// app socket server (port 9000) and the two command servers (8487, 8489).
//
// The server thread sleeps in poll() until something real happens: a
// connection on the listening socket, bytes or a hang-up from the client, or
// a signal on the listener's wake-up eventfd. Wake() signals it; the owner
// calls it after asking the thread to stop and whenever a packet is queued
// from another thread, so an idle server costs no wake-ups. A stop flag set
// without Wake() is still seen within TCPLISTEN_SAFETY_MS.
//
// One client at a time (backlog 1): while it is connected its bytes are read
// first; when it has sent nothing, the oldest queued packet is sent, and on a
// failed send it stays queued for the next client.
#include <atomic>
#include <cstdint>

#define TCPLISTEN_SAFETY_MS 500
#define TCPLISTEN_RECV_CHUNK 1024
#define TCPLISTEN_PACKET_MAX 512

// What a server does with its client; every call comes from the server thread.
class CTcpServeHooks {
public:
    virtual ~CTcpServeHooks() = default;
    // A client connected: false closes it at once (the hook logs why).
    virtual bool Accepted(const char* szIp, int nPort, int fd) = 0;
    // One receive of 1..TCPLISTEN_RECV_CHUNK bytes.
    virtual void Received(const uint8_t* p, int n) = 0;
    // Whether a packet waits to be sent (decides whether the thread may sleep).
    virtual bool Queued() = 0;
    // Copies the oldest queued packet into pOut (room for nCap bytes) and
    // returns its length; 0 when none waits.
    virtual int Peek(uint8_t* pOut, int nCap) = 0;
    // The peeked packet of nLen bytes went out whole: drop it.
    virtual void Sent(int nLen) = 0;
    // The connection ended.
    virtual void Closed() = 0;
};

class CTcpListener {
public:
    CTcpListener();
    ~CTcpListener();
    CTcpListener(const CTcpListener&) = delete;
    CTcpListener& operator=(const CTcpListener&) = delete;

    // Ends the current wait of Serve (any thread): a stop was asked or a
    // packet was queued.
    void Wake();
    // Binds szBindAddr:nPort (IPv4 text), listens and serves one client at a
    // time until the stop flag of threadId (thread table) is set. Logs under
    // szFn on channel nLogChannel with the servers' lines. 0 after a stop or
    // a wait/accept failure that ends the server, -1 when the listening
    // socket could not be set up.
    int Serve(const char* szFn, int nLogChannel, const char* szBindAddr, int nPort, uint32_t threadId,
              CTcpServeHooks& hooks);
    // The times the serving thread came back from poll() (tests, figures).
    long Wakeups() const { return m_nWakeups.load(); }

private:
    void Drain();
    int m_nWakeFd;
    std::atomic<long> m_nWakeups{0};
};
