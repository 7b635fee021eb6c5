#pragma once
// The USB IR frames of the simulator: a frame of vendor 04d8 whose first
// interface has an interrupt IN and an interrupt OUT endpoint, served in a
// simulator folder ("NAME.usb" describes it, "NAME.sock" takes connections;
// touchhub finds it through TOUCHHUB_SIM_DIR). One socket message is one
// transfer: the endpoint address, then the transfer's bytes.
//
// Written from the frame's byte tables on its own, apart from the host's
// device code: nothing here includes it.
//
// The frame hears 4-byte commands on its OUT endpoint and answers with 8-byte
// reports on its IN endpoint:
//   10 FF FF 0E -> FF 10 20 xh xl yh yl 00     (scan counts)
//   15 FF FF 13 -> FF 15 20 00 00 00 00 00     (stops sending touch reports)
//   16 FF FF 14 -> FF 16 20 00 00 00 00 00     (starts sending touch reports)
//   17 FF FF 15 -> FF 17 s1 s2 f1 f2 f3 f4     (sub-type s1 s2, firmware bytes)
//   18 v 00 v+18 -> FF D8 v 00 ..   19 v 00 v+19 -> FF D9 v 00 ..
// Touch reports once started (8 bytes):
//   irusb       sub-type 3001: FF m<<4|xh<<2|yh xl L1 L2 yl M1 M2, mode 0 (x, y as they
//               stand, 0..511); lift FF 00 80 00 00 80 00 00; idle FF F0 00 .. (no key,
//               no pen) every heart-beat period
//   irusb-2202  sub-type 2202: byte 1 20|xh<<2|yh (x from the light levels L1 40, L2 00,
//               which puts it 0.625 past the raw x; y as it stands); lift as above;
//               idle FF C0 00 ..
//
// Faults: noanswer and late (commands: no answer, or the answer after
// lateMs), lead (a touch report's first byte is not FF), mute (no touch report
// at all while the device stays), disconnect (the device goes: every
// connection closes and the files are removed).
#include "platform/UsbBackend.h"
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

struct USBSIMDESC {
    std::string family;
    uint16_t vid = 0x04d8;
    uint16_t pid = 0x0c01;
    int iface = 0;
    int ifClass = 0xFF;
    int epIn = 0x81;
    int epOut = 0x01;
    std::string driver;           // a kernel driver that holds the interface (none: empty)
    uint8_t subType[2] = {0x30, 0x01};
    uint8_t firmware[4] = {0x01, 0x02, 0x03, 0x04};
    uint16_t xCount = 320, yCount = 240;
    bool lightX = false;          // 2202: x from the light levels
    int heartBeatMs = 300;
    int touchIntervalMs = 10;
    int lateMs = 1500;
};

// The USB families built in: irusb, irusb-2202; nullptr otherwise.
const USBSIMDESC* FindUsbFamily(const std::string& name);
std::vector<std::string> UsbFamilyNames();

enum class UsbFault { NoAnswer, Late, Lead, Mute, Disconnect };

struct USBFAULT {
    UsbFault kind = UsbFault::NoAnswer;
    int after = 0;   // matching events (commands, or touch reports) that pass untouched first
    int count = -1;  // times the fault applies; -1 always
};
// "KIND[:AFTER[:COUNT]]" with KIND noanswer, late, lead, mute, disconnect; 0 or -1.
int ParseUsbFault(const std::string& text, USBFAULT& out);

// Where a stroke point lands in the frame's units (what the host must decode).
void UsbPointUnits(const USBSIMDESC& d, const STROKEPOINT& pt, float* pX, float* pY);
// The touch report of a stroke point (a lift when pt.down is 0).
std::vector<uint8_t> UsbTouchReport(const USBSIMDESC& d, const STROKEPOINT& pt);
// The idle report: keys and pen tray with nothing pressed.
std::vector<uint8_t> UsbIdleReport(const USBSIMDESC& d);

// The boardsim program's run of one USB family: reads --name, --dir, --script
// and --fault from the command line, serves the frame until stop is set or a
// disconnect fault ends it. The usage function's result on a bad argument.
int RunUsbBoard(const USBSIMDESC& desc, int argc, char** argv, const std::atomic<int>& stop,
                void (*fnInstallSignals)(), int (*fnUsage)());

// A simulated USB device's announcement in the folder dir: the listening
// SOCK_SEQPACKET socket NAME.sock (this user only; non-blocking) and the
// description NAME.usb. The listening descriptor, or -1 with nothing left behind.
int UsbSimListen(const std::string& dir, const std::string& name, const PLATUSBDEVICE& dev, const char* szDriver);

class CUsbBoardSim {
public:
    CUsbBoardSim(const USBSIMDESC& desc, const std::string& dir, const std::string& name);
    ~CUsbBoardSim();
    // Writes the description, listens and starts serving. 0 or -1.
    int Start();
    // Stops serving and removes the two files.
    void Stop();
    void SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop);
    void AddFault(const USBFAULT& f);
    void ClearFaults();
    // Sends one IN transfer to every connection now; the time it was sent
    // (steady clock, ns) is kept for latency measurements.
    void SendReport(const std::vector<uint8_t>& report);
    int64_t LastSendNs() const { return m_nLastSendNs.load(); }

    const USBSIMDESC& Desc() const { return m_stDesc; }
    // Every OUT transfer the host made, in order.
    std::vector<std::vector<uint8_t>> HostTransfers();
    void ClearHostTransfers();
    int Connections() const { return m_nConnCount.load(); }
    bool Running() const { return m_bRun.load(); }
    bool Gone() const { return m_bGone.load(); }
    bool Streaming() const { return m_bStreaming.load(); }
    bool StrokeDone() const { return m_bStrokeDone.load(); }
    int Commands() const { return m_nCommands.load(); }
    int Stops() const { return m_nStops.load(); }
    int TouchReports() const { return m_nTouchReports.load(); }
    int ResponseRate() const { return m_nRespRate.load(); }
    int EquableRate() const { return m_nEquRate.load(); }

private:
    void Serve();
    void CloseAll();
    void OnTransfer(const uint8_t* p, int n, int64_t now);
    void Answer(std::vector<uint8_t> a, int64_t now);
    void Tick(int64_t now);
    // A touch report through the report faults.
    void SendTouch(std::vector<uint8_t> r);
    bool TakeFault(UsbFault kind);
    void Emit(const std::vector<uint8_t>& report);

    USBSIMDESC m_stDesc;
    std::string m_szDir, m_szName;
    int m_nListen = -1;
    std::mutex m_connLock;      // guards the connections and every send on them
    std::vector<int> m_vConns;
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false};
    std::atomic<bool> m_bGone{false};
    std::atomic<bool> m_bStreaming{false};
    std::atomic<bool> m_bStrokeDone{true};
    std::atomic<int> m_nConnCount{0};
    std::atomic<int> m_nCommands{0}, m_nStops{0}, m_nTouchReports{0};
    std::atomic<int> m_nRespRate{-1}, m_nEquRate{-1};
    std::atomic<int64_t> m_nLastSendNs{0};
    std::mutex m_lock;  // guards what follows
    std::vector<std::vector<uint8_t>> m_vHost;
    std::vector<USBFAULT> m_vFaults;
    std::vector<int> m_vFaultSeen;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> m_vLate;  // answers due later
    std::vector<STROKEPOINT> m_vStroke;
    size_t m_nStrokePos = 0;
    bool m_bLoop = false;
    bool m_bDisconnect = false;
    int64_t m_nNextTouchMs = 0;
    int64_t m_nNextHBMs = 0;
};

}  // namespace boardsim
