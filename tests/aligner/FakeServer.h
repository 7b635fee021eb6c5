#pragma once
// A window of the board server's class on the bus that answers "is a board
// connected" (1425/225) with a fixed value, or never, and records every
// message that reaches it.
#include "platform/WmBus.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

enum { FAKE_NEVER = -2 };

class CFakeServer {
public:
    struct MSG { uint32_t nMsg; int64_t wParam; bool bSent; std::chrono::steady_clock::time_point at; };
    // nReply: the answer to 225 (FAKE_NEVER: the reply never comes).
    explicit CFakeServer(int nReply, const char* szClass = "RiduDodizOvor") : m_nReply(nReply) {
        m_bOk = m_ep.Register(szClass, "VXO-Tablo", [this](const WMMSG& m) -> int64_t {
            std::unique_lock<std::mutex> lk(m_mtx);
            m_msgs.push_back({m.nMsg, m.wParam, m.bSent, std::chrono::steady_clock::now()});
            m_cv.notify_all();
            if (m.nMsg == 1425 && m.wParam == 225 && m_nReply == FAKE_NEVER)
                m_cv.wait_for(lk, std::chrono::seconds(10), [this] { return m_bRelease; });
            return m.nMsg == 1425 && m.wParam == 225 ? m_nReply : 0;
        }) == 0;
    }
    ~CFakeServer() {
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            m_bRelease = true;
        }
        m_cv.notify_all();
        m_ep.Unregister();
    }
    bool Ok() const { return m_bOk; }
    std::vector<MSG> Msgs() {
        std::lock_guard<std::mutex> lk(m_mtx);
        return m_msgs;
    }
    // "225s 400p": what arrived, in order (s sent, p posted).
    std::string Trace() {
        std::string s;
        for (const MSG& m : Msgs())
            s += (s.empty() ? "" : " ") + std::to_string(m.wParam) + (m.bSent ? "s" : "p");
        return s;
    }
    // Waits until n messages arrived, at most ms.
    bool WaitCount(size_t n, int ms) {
        std::unique_lock<std::mutex> lk(m_mtx);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_msgs.size() >= n; });
    }

private:
    CWmEndpoint m_ep;
    int m_nReply;
    bool m_bOk = false;
    bool m_bRelease = false;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<MSG> m_msgs;
};
