// The bulk transport of raw-data frames, step by step on a fake clock against
// the "irbulk" simulator: the bulk device and its results, the probe, the
// data-kind switch, the control thread's set-up, switches, bad frames and
// silence, and frames through the receive step into the engine.
#include "tests/irbulk/IrBulkFixture.h"
#include "support/HexBytes.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// A backend whose only device fails at a given step of the bulk open.
class CFailingUsb : public IPlatUsb {
public:
    // The given step is one of the USB_STEP_ values; OpenBulk hands it back as the place where the
    // open broke off.
    explicit CFailingUsb(int step) : m_nStep(step) {}
    // Lists one device and leaves its bulkIface and epBulkIn unset, so the caller has to fall back
    // on its own interface and endpoint numbers.
    int Enumerate(std::vector<PLATUSBDEVICE>& v) override {
        PLATUSBDEVICE d;
        d.vid = 0x2757;
        d.pid = 0x0100;
        d.port = "3-1";
        d.path = "usb#vid_2757&pid_0100#3-1";
        v = {d};
        return 0;
    }
    std::unique_ptr<IPlatUsbHandle> Open(const PLATUSBDEVICE&, int*, std::string*) override { return nullptr; }
    // Keeps the interface and endpoint it was asked for before failing, so the test can see what
    // LIBUSBDevice::Open passed down. No handle is returned whatever the step.
    std::unique_ptr<IPlatUsbHandle> OpenBulk(const PLATUSBDEVICE& d, int* pStep, int* pErr) override {
        m_nIface = d.bulkIface;
        m_nEp = d.epBulkIn;
        *pStep = m_nStep;
        *pErr = 13;
        return nullptr;
    }
    // The start values -1 and 0 differ from the expected 2 and 0x83, so an Open that never reaches
    // OpenBulk fails the test too.
    int m_nStep, m_nIface = -1, m_nEp = 0;
};

// Each failing step has its own negative result: open gives -3, configuration -4, claim -5. A port
// that matches no listed device gives -6, before any step is tried.
TEST(IrBulkDevice, OpenResultsByFailingStep) {
    struct CASE {
        int step, result;
    } cases[] = {{USB_STEP_OPEN, -3}, {USB_STEP_CONFIG, -4}, {USB_STEP_CLAIM, -5}};
    for (const CASE& c : cases) {
        CFailingUsb usb(c.step);
        Plat_SetUsb(&usb);
        LIBUSBDevice d;
        EXPECT_EQ(d.Open(), c.result) << c.step;
        EXPECT_FALSE(d.IsOpen());
        // interface 2, endpoint 0x83 when the listing names no bulk interface
        EXPECT_EQ(usb.m_nIface, 2);
        // 0x83 is endpoint 3 with the IN direction bit 0x80 set.
        EXPECT_EQ(usb.m_nEp, 0x83);
        // a frame on another port is not this board's
        EXPECT_EQ(d.Open("3-2"), -6);
        // The backend lives on this iteration's stack, so it must be taken out before the
        // iteration ends, or the platform layer keeps a dangling pointer.
        Plat_SetUsb(nullptr);
    }
}

// With the simulator folder variable gone and no backend set, Open finds no device and gives -6,
// and a read on the unopened device gives -1.
TEST(IrBulkDevice, RealOpenWithoutADeviceGivesMinus6) {
    const char* old = getenv("TOUCHHUB_SIM_DIR");
    // The value is copied because the pointer from getenv may no longer be valid once the
    // environment is changed.
    const std::string keep = old ? old : "";
    unsetenv("TOUCHHUB_SIM_DIR");
    Plat_SetUsb(nullptr);
    LIBUSBDevice d;
    EXPECT_EQ(d.Open(), -6);
    uint8_t buf[64];
    EXPECT_EQ(d.BulkRead(buf, 64), -1);
    EXPECT_EQ(LIBUSBDevice_Probe("hid#vid_4623&pid_011a&mi_01#1-4"), -1);
    // Later tests in this process need the folder again. A variable that was unset or empty stays
    // unset.
    if (!keep.empty()) setenv("TOUCHHUB_SIM_DIR", keep.c_str(), 1);
}

// The port is the text behind the second # of these paths. A path without # and a null pointer
// both give an empty string, which names no port.
TEST(IrBulkDevice, PortOfHidPath) {
    EXPECT_EQ(IRMBULK_PortOfPath("hid#vid_4623&pid_011a&mi_01#1-2.3"), "1-2.3");
    EXPECT_EQ(IRMBULK_PortOfPath("hid#vid_4623&pid_011a&mi_01#sim-irb"), "sim-irb");
    EXPECT_EQ(IRMBULK_PortOfPath("nohash"), "");
    EXPECT_EQ(IRMBULK_PortOfPath(nullptr), "");
}

// Writes one description file per case and checks what the listing makes of it. bulkif and bulkin
// must come together, as hex bytes, and bulkin must have the IN bit: 83 passes, 03 does not. 102
// is too wide for a byte. A broken pair drops the whole device, not just its bulk part.
TEST(IrBulkSimFolder, BulkInterfaceDescriptions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    const std::string base = "vid=4623\npid=011a\ninterface=02\nclass=ff\nintin=00\nintout=00\n";
    struct CASE {
        const char* name;
        std::string text;
        bool listed;
        int bulkIf, bulkIn;
        // A port that is not a well-formed sim- name is replaced by sim- plus the file name:
        // "sim-a/b" in badport.usb becomes sim-badport, and "1-2.3" in realport.usb becomes
        // sim-realport.
        const char* port;
    } cases[] = {
        {"plain", base + "port=sim-plain\n", true, -1, 0, "sim-plain"},
        {"bulk", base + "bulkif=02\nbulkin=83\nport=sim-hidboard\n", true, 2, 0x83, "sim-hidboard"},
        {"halfkeys", base + "bulkif=02\n", false, 0, 0, ""},
        {"outep", base + "bulkif=02\nbulkin=03\n", false, 0, 0, ""},
        {"garbage", base + "bulkif=zz\nbulkin=83\n", false, 0, 0, ""},
        {"wide", base + "bulkif=102\nbulkin=83\n", false, 0, 0, ""},
        {"badport", base + "bulkif=02\nbulkin=83\nport=sim-a/b\n", true, 2, 0x83, "sim-badport"},
        {"realport", base + "port=1-2.3\n", true, -1, 0, "sim-realport"},
    };
    for (const CASE& c : cases) {
        FILE* f = fopen((d + "/" + c.name + ".usb").c_str(), "w");
        ASSERT_TRUE(f);
        fputs(c.text.c_str(), f);
        fclose(f);
    }
    std::vector<PLATUSBDEVICE> v;
    ASSERT_EQ(UsbSimDir_Enumerate(d.c_str(), v), 0);
    for (const CASE& c : cases) {
        // The node ties a listed device to its case: plain.usb is listed with the node plain.sock.
        // The pointer goes into v, which must not change while it is used.
        const PLATUSBDEVICE* p = nullptr;
        for (const PLATUSBDEVICE& u : v)
            if (u.node == d + "/" + c.name + ".sock") p = &u;
        ASSERT_EQ(p != nullptr, c.listed) << c.name;
        // A case that is rightly not listed has no fields to compare.
        if (!p) continue;
        EXPECT_EQ(p->bulkIface, c.bulkIf) << c.name;
        EXPECT_EQ(p->epBulkIn, c.bulkIn) << c.name;
        EXPECT_EQ(p->port, c.port) << c.name;
    }
    // written and read back
    PLATUSBDEVICE w;
    w.vid = 0x4623;
    w.pid = 0x011a;
    w.iface = 2;
    w.bulkIface = 2;
    w.epBulkIn = 0x83;
    w.port = "sim-irb";
    // The round trip checks that the writer uses the keys and hex form the reader takes, and that
    // the path is put together from vid, pid and port.
    ASSERT_EQ(UsbSimDir_WriteDescription(d.c_str(), "irb-bulk", w, nullptr), 0);
    ASSERT_EQ(UsbSimDir_Enumerate(d.c_str(), v), 0);
    // Without this flag a missing entry would pass unnoticed, as the checks in the loop would not
    // run.
    bool found = false;
    for (const PLATUSBDEVICE& u : v)
        if (u.node == d + "/irb-bulk.sock") {
            found = true;
            EXPECT_EQ(u.port, "sim-irb");
            EXPECT_EQ(u.bulkIface, 2);
            EXPECT_EQ(u.epBulkIn, 0x83);
            EXPECT_EQ(u.path, "usb#vid_4623&pid_011a#sim-irb");
        }
    EXPECT_TRUE(found);
}

// An answer has three outcomes. 1 means the switch was accepted, 0 that it is a switch answer but
// refused or for another kind, and -1 that the report is something else or too short. For example,
// 05 06 01 00 01 01 1E 00 has byte 5 set and gives 0, while its accepted form cut to 7 bytes gives
// -1.
TEST(IrBulkAnswers, SwitchAnswersAndReportKinds) {
    struct ANSWER {
        const char* hex;
        int kind, result;
    } answers[] = {
        {"05 06 01 00 01 00 1E 00", 1, 1},   {"05 06 01 00 00 00 40 00", 0, 1}, {"05 06 01 00 02 00 1E 00", 2, 1},
        {"05 06 01 00 00 00 00 00", 1, 0},   {"05 06 01 00 01 01 1E 00", 1, 0}, {"05 06 02 00 01 00 1E 00", 1, 0},
        {"05 06 01 01 01 00 1E 00", 1, 0},   {"05 08 01 08 08 08 00 00", 1, -1}, {"04 06 01 00 01 00 1E 00", 1, -1},
        {"05 06 01 00 01 00 1E", 1, -1},     {"", 0, -1},
    };
    for (const ANSWER& a : answers) {
        const std::vector<uint8_t> b = HexBytes(a.hex);
        EXPECT_EQ(IRMULTHID_SwitchAnswer(b.data(), static_cast<int>(b.size()), a.kind), a.result) << a.hex;
    }
    // The pointer is checked as well as the length: 8 bytes are claimed here but there is no
    // buffer.
    EXPECT_EQ(IRMULTHID_SwitchAnswer(nullptr, 8, 0), -1);
    // A notice needs its full pattern 05 08 01 08 08 08, so the same start cut to five bytes
    // counts as other. Report id 01 is a touch with second byte 07 or 04, but not with 02. An
    // empty report is a kind of its own.
    struct REPORT {
        const char* hex;
        int kind;
    } reports[] = {{"05 08 01 08 08 08 12 34", IRBULK_REPORT_NOTICE}, {"05 08 01 08 08", IRBULK_REPORT_OTHER},
                   {"01 07 01 00 10 00 10", IRBULK_REPORT_TOUCH},     {"01 04 01 00 10 00 10", IRBULK_REPORT_TOUCH},
                   {"01 02 01", IRBULK_REPORT_OTHER},                 {"02 03 00", IRBULK_REPORT_OTHER},
                   {"03 0E 01", IRBULK_REPORT_OTHER},                 {"", IRBULK_REPORT_NONE}};
    for (const REPORT& r : reports) {
        const std::vector<uint8_t> b = HexBytes(r.hex);
        EXPECT_EQ(IRMBULK_ReportKind(b.data(), static_cast<int>(b.size())), r.kind) << r.hex;
    }
}

// Runs the control and receive steps by hand on the test's own thread, so their order is fixed.
// The simulated board answers the HID side through m_sim, the stream object feeds the bulk side,
// and time moves when a test advances m_clock.
class CIrBulkStep : public CIrBulkBase {
protected:
    void SetUp() override {
        CIrBulkBase::SetUp();
        m_clock.Set(1000000);
        Plat_SetClock(&m_clock);
        Plat_SetHid(&m_sim);
        Plat_SetPriority(&m_priority);
        HID_ResetDevTables();
    }
    // Handles are closed first, while the simulator behind them still stands, then stream and
    // board go, and the platform backends last. The null checks cover tests that ended before
    // Plug.
    void TearDown() override {
        if (T().dev.IsOpen()) T().dev.CloseHID();
        R().usb.Close();
        if (m_stream) m_stream->Stop();
        if (m_board) m_board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        Plat_SetPriority(nullptr);
        HID_ResetDevTables();
        CIrBulkBase::TearDown();
    }
    // Plugs the frame (HID and bulk interface) and registers it in the pool.
    void Plug(const char* name = "irb") {
        // The name also fixes the port: a board plugged as "irb" is found at "sim-irb". HID board
        // and bulk stream get the same name, because the bulk device is looked up by the port of
        // the HID path.
        m_board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("irbulk"), name);
        ASSERT_EQ(m_board->Plug(m_sim), 0);
        m_stream = std::make_unique<boardsim::CIrBulkStream>(m_board->Engine(), Dir(), name);
        // Paused before the start, so that frames go out when Frame asks for them and not on the
        // stream's own timing.
        m_stream->SetPaused(true);
        ASSERT_EQ(m_stream->Start(), 0);
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 601;
        c.boardType = BOARDTYPE_IRMULT_BULK;
        c.bulkFlag = 0xAA;
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", m_board->Path().c_str());
        // The design name sits in SN from offset 46; the size is reduced by the same 46 to keep
        // the write inside the array.
        snprintf(c.SN + 46, sizeof(c.SN) - 46, "%s", IRBULK_SIM_DESIGN);
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        // The pool picks the slot, and the global tables used by the tests are indexed by it, so
        // it is looked up again by the com number.
        m_seq = g_cPool.GetSeqByComNo(601);
        ASSERT_GE(m_seq, 0);
    }
    // Valid after Plug; before that m_seq is -1 and would index outside the pool.
    CONNECTINFO& Info() { return g_cPool.ConInfo[m_seq]; }
    // Control start and the receive thread's open.
    void Begin(bool bStdMod = false) {
        // The control side starts first, as in it the layout is set up and the board is put into
        // bulk transport. Only then is the bulk interface opened for reading.
        ASSERT_EQ(IRMBULK_CtrlBegin(T(), &Info(), bStdMod, false), 0);
        ASSERT_EQ(IRMBULK_RcvBegin(R(), &Info()), 0);
        // This wait needs real time: the fake clock stands still while the simulator takes the
        // connection. The five seconds are a limit against hanging.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_stream->Connections() < 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(m_stream->Connections(), 1);
    }
    // One control round, one frame of these contacts through the receive step, the engine's steps.
    void Frame(const std::vector<boardsim::IRDISC>& contacts) {
        // The control round comes first, so that a switch still pending is sent and answered
        // before the frame; otherwise the engine would drop the frame's packets.
        ASSERT_EQ(IRMBULK_CtrlRound(T()), 0);
        m_stream->SetSteps({{contacts, 1000000}}, false);
        m_stream->SendFrameNow();
        ASSERT_EQ(IRMBULK_RcvRound(R()), 0);
        // The empty body is intended: each call takes one packet from the ring, and the loop ends
        // when nothing is left.
        while (IREngine_ProcessOneEntry(m_seq)) {
        }
    }
    // Returns the matching reports in the order the host sent them, counted from the plugging of
    // the board, so earlier commands in a test show up too. Reports shorter than two bytes are
    // passed over, as they have no command byte.
    std::vector<std::vector<uint8_t>> Writes(uint8_t id, uint8_t cmd) {
        std::vector<std::vector<uint8_t>> v;
        for (const auto& r : m_board->Engine().HostReports())
            if (r.size() >= 2 && r[0] == id && r[1] == cmd) v.push_back(r);
        return v;
    }
    CFakeClock m_clock;
    CHidSimBackend m_sim;
    CFakePriority m_priority;
    std::unique_ptr<boardsim::CSimHidBoard> m_board;
    std::unique_ptr<boardsim::CIrBulkStream> m_stream;
    // Held by pointer so that a test can replace both states with fresh ones between passes.
    std::unique_ptr<IRBULKCTRL> m_pt = std::make_unique<IRBULKCTRL>();
    std::unique_ptr<IRBULKRCV> m_pr = std::make_unique<IRBULKRCV>();
    IRBULKCTRL& T() { return *m_pt; }
    IRBULKRCV& R() { return *m_pr; }
    int m_seq = -1;
};
}  // namespace

// The HID path and the bulk device belong together when their ports are equal. Probe gives 0 for a
// match and -1 otherwise, whereas Open gives 1 on success.
TEST_F(CIrBulkStep, ProbeFindsTheBulkInterfaceOnTheHidPort) {
    Plug("irb");
    EXPECT_EQ(LIBUSBDevice_Probe(m_board->Path().c_str()), 0);
    // a frame on another port is never taken for this one
    EXPECT_EQ(LIBUSBDevice_Probe("hid#vid_4623&pid_011a&mi_01#sim-other"), -1);
    LIBUSBDevice d;
    EXPECT_EQ(d.Open("sim-irb"), 1);
    uint8_t buf[8];
    // A read of zero bytes is refused even on an open device.
    EXPECT_EQ(d.BulkRead(buf, 0), -1);
    EXPECT_EQ(d.Close(), 0);
    EXPECT_FALSE(d.IsOpen());
}

TEST_F(CIrBulkStep, SwitchCommandBytesAndAnswers) {
    Plug();
    HIDDevice dev;
    ASSERT_GT(dev.OpenHID(m_board->Path().c_str(), HIDKIND_BOARD), 0);
    // Kind and parameter are sent as 16-bit values, low byte first: kind 1 becomes 01 00,
    // parameter 30 becomes 1E 00, and 0x1234 becomes 34 12.
    struct CASE {
        uint16_t kind, param;
        const char* bytes;
    } cases[] = {{1, 30, "05 06 01 00 01 00 1E 00"}, {0, 0, "05 06 01 00 00 00 00 00"}, {2, 0x1234, "05 06 01 00 02 00 34 12"}};
    for (const CASE& c : cases) {
        EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, c.kind, c.param), 0) << c.bytes;
        const auto w = Writes(0x05, 0x06);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(std::vector<uint8_t>(w.back().begin(), w.back().begin() + 8), HexBytes(c.bytes));
        // The command is padded to a full 64-byte report, though eight bytes carry it.
        EXPECT_EQ(w.back().size(), 64u);
    }
    // a touch and a frame notice before the answer are kept for the read thread, in order
    {
        std::vector<uint8_t> touch = HexBytes("01 07 00 10 00 20 00"), notice = HexBytes("05 08 01 08 08 08 00 00");
        touch.resize(64, 0);
        notice.resize(64, 0);
        boardsim::FAULTRULE on;
        // The rule matches the switch command and fires once, so the two reports are put in front
        // of the answer to the next switch and of no later one.
        on.reportId = 0x05;
        on.command = 0x06;
        on.count = 1;
        m_board->Engine().AddInterjection(on, {touch, notice});
        EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, 1, 30), 0);
        uint8_t a[64] = {0};
        // The switch call read these reports while looking for its answer. Had it thrown them
        // away, a touch or a notice would be lost to the read thread.
        ASSERT_EQ(dev.ReadHIDWait(a, 64), 64);
        EXPECT_EQ(std::vector<uint8_t>(a, a + 64), touch);
        ASSERT_EQ(dev.ReadHIDWait(a, 64), 64);
        EXPECT_EQ(std::vector<uint8_t>(a, a + 64), notice);
    }
    // a refused answer (byte 5 not 0), a kind beyond difference data, no device
    m_stream->AddFault({boardsim::IrBulkFault::Refuse, 0, 1});
    EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, 1, 30), 1);
    // The refusal was set for one command, so the same call now succeeds; a refused switch leaves
    // nothing behind that blocks the next.
    EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, 1, 30), 0);
    EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, 3, 0), 1);
    EXPECT_EQ(IRMULTHID_BulkSwitchMode(nullptr, 0, 0), 1);
    // no answer at all
    boardsim::FAULTRULE rule;
    ASSERT_EQ(boardsim::ParseFaultRule("05:06:noanswer", rule), 0);
    m_board->Engine().AddFault(rule);
    // A missing answer gives the same result 1 as a refusal, so a caller cannot tell them apart
    // and simply asks again.
    EXPECT_EQ(IRMULTHID_BulkSwitchMode(&dev, 0, 0), 1);
    dev.CloseHID();
}

// Follows a contact through the whole chain: set-up from the design, switch to bulk transport,
// baseline from quiet frames, touch, and lift.
TEST_F(CIrBulkStep, DesignSetUpBulkModeAndAContactOutOfTheEngine) {
    Plug();
    Begin();
    ASSERT_EQ(DesignsAsked(), std::vector<std::string>{IRBULK_SIM_DESIGN});
    EXPECT_EQ(T().silenceMs, IRBULK_SILENCE_DESIGN_MS);
    EXPECT_EQ(m_board->Engine().WorkMode(), 0xAA);
    // One frame is 25 packets; the ring index in the bad-frame test moves by the same number.
    EXPECT_EQ(g_cBaseInfo[m_seq].GetPackNumPerFrame(), 25);
    EXPECT_EQ(__atomic_load_n(&Info().nStatus, __ATOMIC_ACQUIRE), THREAD_RUNNING);
    // The baseline takes 31 quiet frames, one stored and 30 compared with it, so 40 leave a
    // margin.
    for (int i = 0; i < 40; ++i) Frame({});
    ASSERT_EQ(g_cBaseInfo[m_seq].m_stHeader.getBaseOK, 1);
    ASSERT_FALSE(Writes(0x05, 0x06).empty());
    EXPECT_TRUE(BulkOut().empty());
    const boardsim::IRDISC contact{700, 400};
    for (int i = 0; i < 6; ++i) Frame({contact});
    ASSERT_FALSE(BulkOut().empty());
    const BULKOUT& o = BulkOut().back();
    EXPECT_EQ(o.state, 1);
    const boardsim::IRFRAMELAYOUT l = boardsim::IrBulkLayout();
    const double pitch = l.width / l.tbSnd;
    // Output coordinates run from 0 to 32767 over the whole area, so x * width / 32767 brings them
    // back to the layout's units. The result may be off by up to one and a half sender pitches.
    EXPECT_LT(std::hypot(o.x * l.width / 32767.0 - contact.x, o.y * l.height / 32767.0 - contact.y), 1.5 * pitch);
    // the lift
    for (int i = 0; i < 4; ++i) Frame({});
    // State 3 reports the lift, after state 1 while the contact was there.
    EXPECT_EQ(BulkOut().back().state, 3);
    EXPECT_EQ(g_cBulkBuffer[m_seq].m_nBadFrames.load(), 0);
}

TEST_F(CIrBulkStep, BadFramesAreDroppedAndTheStreamGoesOn) {
    Plug();
    Begin();
    // Clean frames first, so the switch is settled and later drops can come from the faults alone.
    for (int i = 0; i < 3; ++i) Frame({});
    // The next frame comes too short and the one after it with a wrong marker; each fault hits
    // once.
    m_stream->AddFault({boardsim::IrBulkFault::Short, 0, 1});
    m_stream->AddFault({boardsim::IrBulkFault::Marker, 1, 1});
    int before = g_cBulkBuffer[m_seq].m_nWriteIdx.load();
    Frame({});
    Frame({});
    EXPECT_EQ(g_cBulkBuffer[m_seq].m_nBadFrames.load(), 2);
    // A bad frame is dropped before any of its packets is queued, so the write index has not
    // moved.
    EXPECT_EQ(g_cBulkBuffer[m_seq].m_nWriteIdx.load(), before);
    before = g_cBulkBuffer[m_seq].m_nWriteIdx.load();
    Frame({});
    EXPECT_EQ(g_cBulkBuffer[m_seq].m_nBadFrames.load(), 2);
    // The index wraps at the ring size, hence the modulo; a good frame adds its 25 packets.
    EXPECT_EQ(g_cBulkBuffer[m_seq].m_nWriteIdx.load(), (before + 25) % BULK_RING_SIZE);
}

TEST_F(CIrBulkStep, RefusedSwitchIsTriedAgainNextRound) {
    Plug();
    m_stream->AddFault({boardsim::IrBulkFault::Refuse, 0, 1});
    Begin();
    const int status = g_cBulkBuffer[m_seq].GetStatus();
    // A status of 3 or more means a switch is still to be acknowledged. The acknowledgement takes
    // 3 off, for example from 3 to 0 for full data.
    ASSERT_GE(status, 3);
    ASSERT_EQ(IRMBULK_CtrlRound(T()), 0);
    EXPECT_EQ(Writes(0x05, 0x06).size(), 1u);
    EXPECT_EQ(g_cBulkBuffer[m_seq].GetStatus(), status);  // still asking
    ASSERT_EQ(IRMBULK_CtrlRound(T()), 0);
    const auto w = Writes(0x05, 0x06);
    ASSERT_EQ(w.size(), 2u);
    // The retry repeats the same bytes, and once it is accepted the third round sends no further
    // switch.
    EXPECT_EQ(w[0], w[1]);
    EXPECT_LT(g_cBulkBuffer[m_seq].GetStatus(), 3);
    ASSERT_EQ(IRMBULK_CtrlRound(T()), 0);
    EXPECT_EQ(Writes(0x05, 0x06).size(), 2u);
}

// No frame is sent here, so the control rounds see silence from the start. The design source
// allows 30000 ms, the flash source and the standard module 2000 ms. After that the board gets one
// reset and leaves the pool.
TEST_F(CIrBulkStep, SilenceResetsTheBoardAndDisconnectsItAfterItsLimit) {
    struct CASE {
        const char* name;
        bool bStdMod;
        int usepcbcfg;
        int limit;
    } cases[] = {{"design", false, 1, 30000}, {"flash", false, 0, 2000}, {"standard module", true, 0, 2000}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_stCfgLED.usepcbcfg = c.usepcbcfg;
        Plug();
        Begin(c.bStdMod);
        EXPECT_EQ(T().silenceMs, c.limit);
        const int64_t start = m_clock.MonotonicMs();
        int rc = 0;
        // The bound of 40000 ms lies above the longest limit, so a limit that never fires ends in
        // a failed check and not in an endless loop.
        while (rc == 0 && m_clock.MonotonicMs() - start < 40000) {
            rc = IRMBULK_CtrlRound(T());
            m_clock.Advance(250);
        }
        ASSERT_EQ(rc, 1);
        const int64_t took = m_clock.MonotonicMs() - start;
        EXPECT_GE(took, c.limit);
        // The clock advances in steps of 250 ms, also after the last round, so the measured time
        // may exceed the limit by a few steps.
        EXPECT_LE(took, c.limit + 1000);
        EXPECT_EQ(Writes(0x04, 0xFF).size(), 1u);
        EXPECT_EQ(m_board->Engine().Resets(), 1);
        R().usb.Close();
        IRMBULK_CtrlEnd(T(), false);
        EXPECT_NE(g_cPool.Slot[m_seq], 1);
        EXPECT_EQ(g_stIrBulk[m_seq].stop.load(), 1);
        // the receive step ends with the stop flag
        m_stream->Stop();
        m_board->Unplug();
        // The next pass needs states without the old handle, silence time or stop mark.
        m_pt = std::make_unique<IRBULKCTRL>();
        m_pr = std::make_unique<IRBULKRCV>();
    }
    // Two passes asked for a design, the first and the standard module; the flash was asked once,
    // in between.
    EXPECT_EQ(DesignsAsked(), (std::vector<std::string>{IRBULK_SIM_DESIGN, IRBULK_SIM_DESIGN}));
    EXPECT_EQ(FlashAsked(), 1);
}

// The receive step ends at once when the test is stopped. The control side then comes to its end
// without sending the reset 04 FF, and CtrlEnd marks the request as done with -1 and leaves the
// board in work mode 2.
TEST_F(CIrBulkStep, StoppedTestEndsTheStreamWithoutAReset) {
    Plug();
    Begin();
    g_anDevCtrl[12] = 1;
    EXPECT_EQ(IRMBULK_RcvRound(R()), 1);
    const int64_t start = m_clock.MonotonicMs();
    int rc = 0;
    while (rc == 0 && m_clock.MonotonicMs() - start < 40000) {
        rc = IRMBULK_CtrlRound(T());
        m_clock.Advance(250);
    }
    ASSERT_EQ(rc, 1);
    EXPECT_TRUE(Writes(0x04, 0xFF).empty());
    IRMBULK_CtrlEnd(T(), false);
    EXPECT_EQ(g_anDevCtrl[12].load(), -1);
    EXPECT_EQ(m_board->Engine().WorkMode(), 2);
}

// A failed start returns 1, takes the board out of the pool and sends no 02 04 command, so the
// board stays out of bulk transport.
TEST_F(CIrBulkStep, UnknownDesignOrRefusedLayoutFailsTheStart) {
    Plug();
    snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", "NOPE");
    EXPECT_EQ(IRMBULK_CtrlBegin(T(), &Info(), false, false), 1);
    EXPECT_NE(g_cPool.Slot[m_seq], 1);
    EXPECT_TRUE(Writes(0x02, 0x04).empty());
    // standard module: the firmware's design name when the settings name none
    g_stCfgLED.usepcbcfg = 0;
    Plug();
    // NOPE is still in the settings, but with usepcbcfg at 0 it is not used, and the name from SN
    // is asked for.
    snprintf(Info().SN + 46, sizeof(Info().SN) - 46, "%s", "P99X");
    IRBULKCTRL t2;
    EXPECT_EQ(IRMBULK_CtrlBegin(t2, &Info(), true, false), 1);
    EXPECT_EQ(DesignsAsked().back(), "P99X");
    // The thread functions return 1 at once when started without an argument.
    EXPECT_EQ(IRMULTCtrlHID_ThreadFn(nullptr), 1u);
    EXPECT_EQ(IRMCtrlBulk_ThreadFn(nullptr), 1u);
    EXPECT_EQ(IRMULTLIBUSBRcv_ThreadFn(nullptr), 1u);
    EXPECT_EQ(IRMULTLIBUSBProc_ThreadFn(nullptr), 1u);
}

namespace {
// The stand-in layout under names that ask for a work mode without points:
// two scan ranges (3) or the section layouts (7, 8).
int LinesOnlySource(int seq, const char* szName, int* pWorkMode) {
    // The name is noted before it is checked, so a call without a name shows up in the list too.
    DesignsAsked().push_back(szName ? szName : "");
    if (!szName) return -1;
    IrBulkLayoutSetup(seq);
    *pWorkMode = 2;
    if (strcmp(szName, "RANGES") == 0) {
        // The receiver is copied out, given a second range that starts one sender after the first,
        // and written back; without SetRcvInfo the layout would not change.
        RCVINFO r;
        if (!g_cBaseInfo[seq].GetRcvInfo(0, &r)) return -1;
        r.range2First = r.range1First + 1;
        g_cBaseInfo[seq].SetRcvInfo(r);
    } else if (strcmp(szName, "SECTIONS2") == 0) {
        *pWorkMode = 7;
    } else if (strcmp(szName, "SECTIONS4") == 0) {
        *pWorkMode = 8;
    }
    // The source reports success for these layouts, so a failed start must come from the engine's
    // work mode and not from an unknown design.
    return 0;
}
}  // namespace

// A design the engine takes but only draws lines for fails the start like an
// unknown one, on both control threads: no bulk transport, out of the pool.
TEST_F(CIrBulkStep, DesignsWithoutPointsFailTheStart) {
    IRMBULK_SetTubeSources(LinesOnlySource, TestFlashSource);
    const struct {
        const char* name;
        int workMode;
        bool bStdMod;
    } cases[] = {{"RANGES", 3, false}, {"SECTIONS2", 7, false}, {"SECTIONS4", 8, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (T().dev.IsOpen()) T().dev.CloseHID();
        // A new name per pass, irl0 to irl2, gives each board its own port and path.
        Plug(("irl" + std::to_string(n++)).c_str());
        snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", c.name);
        IRBULKCTRL t;
        EXPECT_EQ(IRMBULK_CtrlBegin(t, &Info(), c.bStdMod, false), 1);
        EXPECT_EQ(DesignsAsked().back(), c.name);
        EXPECT_EQ(g_cBaseInfo[m_seq].m_stHeader.workMode, c.workMode) << "the engine keeps the mode it refused";
        EXPECT_NE(g_cPool.Slot[m_seq], 1);
        EXPECT_TRUE(Writes(0x02, 0x04).empty()) << "never put into bulk transport";
        // The HID handle must not stay open after a refused start, since no control thread would
        // be left to close it.
        EXPECT_FALSE(t.dev.IsOpen());
    }
}
