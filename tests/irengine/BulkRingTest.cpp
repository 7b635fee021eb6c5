// The packet ring: frame checks, entry kinds, resets and the data status.
#include "EngineFixture.h"

#include <atomic>
#include <thread>

namespace {

class CBulkRingTest : public CEngineTest {
protected:
    // A configured board of 100 senders (9 packets) whose switch was acknowledged.
    void Board() {
        CBaseInfo& b = Summary(2, 2, 25, 25, 4);
        ASSERT_EQ(1, b.FinishSet(0, 2));
        g_cBulkBuffer[0].ClearSwitchFlag();
    }
    static std::vector<uint8_t> Frame(int packets, bool baseline = false) {
        std::vector<uint8_t> f(64 * packets, 0);
        const uint8_t full[2][6] = {{1, 6, 1, 3, 0, 0}, {1, 6, 1, 4, 0, 0}};
        const uint8_t base[2][6] = {{5, 6, 1, 0, 1, 3}, {5, 6, 1, 0, 1, 4}};
        memcpy(f.data(), baseline ? base[0] : full[0], 6);
        memcpy(f.data() + 64 * (packets - 1), baseline ? base[1] : full[1], 6);
        return f;
    }
    static void Put(const std::vector<uint8_t>& f, int len = -1) {
        g_cBulkBuffer[0].PutOneBulkData(0, len < 0 ? static_cast<int>(f.size()) : len, f.data());
    }
};

TEST_F(CBulkRingTest, BadFramesAreDroppedWhole) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    std::vector<uint8_t> f = Frame(9);
    Put(f, 9 * 64 - 1);                     // short read
    std::vector<uint8_t> wrongFirst = f;
    wrongFirst[3] = 4;
    Put(wrongFirst);
    std::vector<uint8_t> wrongLast = f;
    wrongLast[8 * 64 + 3] = 3;
    Put(wrongLast);
    Put(Frame(9, true));                    // baseline markers while full data is expected
    Put(Frame(10));                         // a packet too many
    EXPECT_EQ(0, q.Waiting());
    EXPECT_EQ(5, q.m_nBadFrames.load());
    Put(f);
    EXPECT_EQ(9, q.Waiting());
    EXPECT_EQ(1, q.m_nFrameNum.load());
    BULKENTRY e;
    const int kinds[9] = {1, 2, 2, 2, 2, 2, 2, 2, 3};
    for (int k : kinds) {
        ASSERT_EQ(1, q.GetOneData(&e));
        EXPECT_EQ(k, e.kind);
    }
    EXPECT_EQ(0, q.GetOneData(&e));
}

TEST_F(CBulkRingTest, StatusDecidesMarkersAndKinds) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    q.m_stHeader.baseFromHardware = 1;   // the board sends baseline frames itself
    q.SetStatus(BULKSTATUS_BASE);
    EXPECT_EQ(4, q.GetStatus());
    q.ClearSwitchFlag();
    EXPECT_EQ(1, q.GetStatus());
    Put(Frame(9));                       // full-data markers refused in baseline status
    EXPECT_EQ(0, q.Waiting());
    Put(Frame(9, true));
    BULKENTRY e;
    ASSERT_EQ(1, q.GetOneData(&e));
    EXPECT_EQ(4, e.kind);
    // increment status: nothing is queued at all
    q.SetStatus(BULKSTATUS_INCR);
    Put(Frame(9));
    EXPECT_EQ(0, q.Waiting());
    // a push of another status's kind is refused
    q.SetStatus(BULKSTATUS_FULL);
    EXPECT_EQ(0, q.PushEntry(BULK_BASE_DATA, e.data));
    EXPECT_EQ(1, q.PushEntry(BULK_FULL_DATA, e.data));
}

TEST_F(CBulkRingTest, SwitchFlagAndBaselineRetry) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    q.SetStatus(BULKSTATUS_FULL);
    EXPECT_EQ(3, q.GetStatus());
    EXPECT_EQ(3, q.GetStatus());
    q.ClearSwitchFlag();
    EXPECT_EQ(0, q.GetStatus());
    // a board baseline that does not arrive within 6 s is asked for again
    q.m_stHeader.baseFromHardware = 1;
    q.SetStatus(BULKSTATUS_BASE);
    q.ClearSwitchFlag();
    m_clock.Advance(6000);
    EXPECT_EQ(1, q.GetStatus());
    m_clock.Advance(1);
    EXPECT_EQ(4, q.GetStatus());
}

TEST_F(CBulkRingTest, PcSideBaselineTurnsIntoFullData) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    g_cBaseInfo[0].m_stHeader.getBaseOK = 1;
    g_cBaseInfo[0].CopyHeader();
    q.SetStatus(BULKSTATUS_BASE);   // the adaptive restart: the board already streams full data
    EXPECT_EQ(0, q.GetStatus());
    EXPECT_EQ(0, g_cBaseInfo[0].m_stHeader.getBaseOK);
    EXPECT_EQ(0, g_cBaseInfo[0].m_nBaseFrameNum);
}

TEST_F(CBulkRingTest, TooManyWaitingEmptiesTheRingFromTheReadSide) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    for (int i = 0; i < 56; ++i) Put(Frame(9));   // 504 entries
    BULKENTRY e;
    ASSERT_EQ(1, q.GetOneData(&e));
    ASSERT_EQ(BULK_FULL_FIRST, e.kind);
    const int write = q.m_nWriteIdx.load();
    g_cBaseInfo[0].m_nValueIndex = 0;
    EXPECT_EQ(0, g_cBaseInfo[0].StartFlushProcess());   // 503 waiting: emptied, frame lost
    EXPECT_EQ(0, q.Waiting());
    EXPECT_EQ(write, q.m_nWriteIdx.load()) << "the receive side's index is never moved";
    EXPECT_EQ(write, q.m_nReadIdx.load());
    Put(Frame(9));
    EXPECT_EQ(9, q.Waiting());
}

TEST_F(CBulkRingTest, WriteIndexWrapsAndAFullRingDropsFrames) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    BULKENTRY e;
    // 2997 entries in and out, then one frame across the end of the array
    for (int i = 0; i < 333; ++i) Put(Frame(9));
    while (q.GetOneData(&e)) {
    }
    EXPECT_EQ(2997, q.m_nWriteIdx.load());
    Put(Frame(9));
    EXPECT_EQ(6, q.m_nWriteIdx.load());
    EXPECT_EQ(9, q.Waiting());
    ASSERT_EQ(1, q.GetOneData(&e));
    EXPECT_EQ(BULK_FULL_FIRST, e.kind);
    // nobody reads: the ring takes 2999 entries, a frame that would overwrite unread ones is dropped
    for (int i = 0; i < 340; ++i) Put(Frame(9));
    EXPECT_EQ(8 + 332 * 9, q.Waiting());
    EXPECT_EQ(8 * 9, q.m_nDroppedPkts.load());
    int n = 0;
    while (q.GetOneData(&e)) ++n;
    EXPECT_EQ(8 + 332 * 9, n);
}

TEST_F(CBulkRingTest, ResetAskedElsewhereKeepsPacketsQueuedAfterIt) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    Put(Frame(9));
    q.SetStatus(BULKSTATUS_FULL);   // e.g. the control thread: the queued frame belongs to the old mode
    Put(Frame(9));
    EXPECT_EQ(9, q.Waiting());
    EXPECT_EQ(9, q.m_nWriteIdx.load() - q.m_nReadIdx.load());
}

TEST_F(CBulkRingTest, DataPacketsCarryOneByteValuesInSlotOrder) {
    // 100 senders: 7 data packets, 448 bytes, the first 400 are slots 0..399
    Board();
    CBaseInfo& b = g_cBaseInfo[0];
    std::vector<uint8_t> f = Frame(9);
    for (int i = 0; i < 448; ++i) f[64 + i] = static_cast<uint8_t>(200 - (i % 7));
    Put(f);
    while (IREngine_ProcessOneEntry(0)) {
    }
    // the first frame of acquisition is stored as the baseline
    for (int i = 0; i < 400; ++i) {
        const IRINDEX x = b.m_astIndex[i];
        if (x.rcv < 0) continue;
        EXPECT_EQ(200 - (i % 7), b.m_astRcv[x.rcv].base[x.snd]) << "slot " << i;
    }
    EXPECT_EQ(1, b.m_nBaseFrameNum);
}

TEST_F(CBulkRingTest, FrameArrivingInPiecesIsDecodedPacketByPacket) {
    Board();
    CBaseInfo& b = g_cBaseInfo[0];
    CBulkBuffer& q = g_cBulkBuffer[0];
    std::vector<uint8_t> f = Frame(9);
    for (int i = 0; i < 448; ++i) f[64 + i] = 150;
    // the first packet alone, then the rest (as a slow receive side would leave them)
    q.PushEntry(BULK_FULL_FIRST, f.data());
    EXPECT_EQ(1, IREngine_ProcessOneEntry(0));   // ProcessAll: the rest has not arrived
    for (int p = 1; p < 8; ++p) q.PushEntry(BULK_FULL_DATA, f.data() + 64 * p);
    q.PushEntry(BULK_FULL_LAST, f.data() + 64 * 8);
    while (IREngine_ProcessOneEntry(0)) {
    }
    const IRINDEX x = b.m_astIndex[4 * 3 + 1];
    ASSERT_GE(x.rcv, 0);
    EXPECT_EQ(150, b.m_astRcv[x.rcv].base[x.snd]);
    EXPECT_EQ(1, b.m_nBaseFrameNum);
}

TEST_F(CBulkRingTest, PendingSwitchDropsEntries) {
    CBaseInfo& b = Summary(2, 2, 25, 25, 4);
    ASSERT_EQ(1, b.FinishSet(0, 2));   // switch flag still set: status 3
    Put(Frame(9));
    EXPECT_EQ(9, g_cBulkBuffer[0].Waiting());
    while (IREngine_ProcessOneEntry(0)) {
    }
    EXPECT_EQ(0, b.m_nBaseFrameNum);
    EXPECT_EQ(0, g_cBulkBuffer[0].Waiting());
}
}  // namespace

namespace {
// One receive thread and one processing thread on the ring at full speed:
// every frame arrives whole and in order, or is dropped whole and counted.
TEST_F(CBulkRingTest, OneWriterOneReaderLoseNothingUncounted) {
    Board();
    CBulkBuffer& q = g_cBulkBuffer[0];
    const int kFrames = 3000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> f = Frame(9);
        for (int i = 0; i < kFrames; ++i) {
            f[64] = static_cast<uint8_t>(i);   // frame number in its first value
            Put(f);
        }
        done = true;
    });
    int entries = 0, frames = 0, expect = 1, lastFrame = -1;
    bool ordered = true;
    BULKENTRY e;
    for (;;) {
        if (!q.GetOneData(&e)) {
            if (done && q.Waiting() == 0) break;
            std::this_thread::yield();
            continue;
        }
        ++entries;
        const int kind = e.kind;
        if (kind == BULK_FULL_FIRST) {
            ordered = ordered && expect == 1;
            expect = 2;
        } else if (kind == BULK_FULL_DATA) {
            ordered = ordered && expect == 2;
        } else if (kind == BULK_FULL_LAST) {
            ordered = ordered && expect == 2;
            expect = 1;
            ++frames;
        }
        if (kind == BULK_FULL_FIRST + 1 && entries % 9 == 2) {
            const int n = e.data[0];
            ordered = ordered && (lastFrame < 0 || n != lastFrame);
            lastFrame = n;
        }
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(kFrames * 9, entries + q.m_nDroppedPkts.load());
    EXPECT_EQ(0, entries % 9);
    EXPECT_EQ(entries / 9, frames);
}
}  // namespace
