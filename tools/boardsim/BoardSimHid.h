#pragma once
// Ways a simulated board reaches the host: plugged into the in-process HID
// simulator (unit tests), or served in a simulator folder over a
// SOCK_SEQPACKET socket (the boardsim program; touchhub finds it through
// TOUCHHUB_SIM_DIR).
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <memory>
#include <thread>

namespace boardsim {

// One simulated board in the in-process HID simulator.
class CSimHidBoard : public IHidSimBoard {
public:
    CSimHidBoard(const BOARDDESC& desc, const std::string& name);
    ~CSimHidBoard() override;
    // Plugs the board into the backend; 0 or -1.
    int Plug(CHidSimBackend& backend);
    void Unplug();
    CBoardSim& Engine() { return m_cEngine; }
    // Path text of the board's first (command) collection; empty when not plugged.
    std::string Path() const;
    int DevId() const { return m_nDevId; }
    // Sends one raw input report to every connection (touch reports, noise).
    void SendInput(const std::vector<uint8_t>& report);

    int OnHostWrite(int nDevId, const uint8_t* pData, int nLen) override;
    void OnPoll(int nDevId) override;

private:
    CBoardSim m_cEngine;
    std::string m_szName;
    CHidSimBackend* m_pBackend = nullptr;
    std::atomic<int> m_nDevId{-1};
};

// One simulated board served in a simulator folder: "NAME.hid" describes it,
// "NAME.sock" takes connections; every connection gets every input report.
class CSimSocketServer {
public:
    CSimSocketServer(const BOARDDESC& desc, const std::string& dir, const std::string& name);
    ~CSimSocketServer();
    // Writes the description, listens and starts serving. 0 or -1.
    int Start();
    // Stops serving and removes the two files.
    void Stop();
    CBoardSim& Engine() { return m_cEngine; }
    int Connections() const { return m_nConnCount.load(); }
    bool Running() const { return m_bRun.load(); }

private:
    void Serve();
    void CloseAll();

    CBoardSim m_cEngine;
    std::string m_szDir, m_szName;
    int m_nListen = -1;
    std::vector<int> m_vConns;  // server thread only
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bGone{false};
    std::atomic<bool> m_bRestart{false};
    std::atomic<int> m_nConnCount{0};
};

// Stroke scripts: "tap", "line", "circle", or a file of "x y down [ms]" lines
// (x, y 0..65535, down 0 or 1, ms the time until the next point, 0..60000,
// default the family's report interval; "#" starts a comment line). The
// built-in strokes end with a lift followed by 500 ms of silence. Points are
// filled into vOut; 0 or -1.
int LoadScript(const std::string& script, std::vector<STROKEPOINT>& vOut);
// One line of points given as they come ("--script -"): "x y down [ms]" with
// x and y in -8192..73727 (beyond the screen reaches the hotkey strips), down
// 0 or 1, ms 0..60000. 0 a point, 1 a blank or comment line, -1 garbage.
int ParseLiveStrokeLine(const std::string& line, STROKEPOINT& out);

}  // namespace boardsim
