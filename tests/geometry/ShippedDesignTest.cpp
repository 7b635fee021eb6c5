// The shipped designs computed end to end: counts worked out by hand, the
// engine's acceptance and frame size, and the geometry's own invariants.
#include "GeomFixture.h"
#include "devices/flash/IRTubeConfig.h"

namespace {

struct SHIPPED {
    const char* name;
    int tbRcv, rlRcv, tbSnd, rlSnd;
    int workMode, packets;
};

// P65W: CP12R4 (pitch 12, 4 receivers / 16 senders, 192 long) in mode 1.
//   side 3/1: 1410 usable = 7 x 192 + 66; 66 < 190 and 66 + 192 <= 470, so
//   6 PCBs and a remainder of 258: c = trunc((258 + 5) / 12) = 21 senders,
//   q = max(2, 21 / 18 + 1) = 2 receivers -> 6 x 16 + 21 = 117, 6 x 4 + 2 = 26.
//   side 2/0: 790 = 4 x 192 + 22 -> 3 PCBs and 214: c = 18, q = 2 -> 66, 14.
//   80 receivers, 366 senders, work mode 2, (4 x 366 + 128) / 64 -> 25 packets.
// P32S: CP8R2 (pitch 8, 2 / 4, 36 long) in mode 0.
//   side 3/1: 690 = 19 x 36 + 6 -> 18 PCBs and 42: c = trunc((42 - 4 - 4) / 8)
//   = 4, q = 4 / 2 + 1 = 3 -> 76 senders, 39 receivers.
//   side 2/0: 380 = 10 x 36 + 20 -> 9 PCBs and 56: c = 6, q = 4 -> 42, 22.
//   122 receivers, 236 senders, work mode 2, (944 + 128) / 64 -> 17 packets.
const SHIPPED kShipped[] = {
    {"P65W", 26, 14, 117, 66, 2, 25},
    {"P32S", 39, 22, 76, 42, 2, 17},
};

}  // namespace

TEST_F(CGeomTest, ShippedDesignsHaveTheCountsWorkedOutByHand) {
    LoadShipped();
    for (const SHIPPED& c : kShipped) {
        SCOPED_TRACE(c.name);
        auto d = Get(c.name);
        ASSERT_TRUE(d);
        EXPECT_EQ(c.tbRcv, d->tbrcvnum);
        EXPECT_EQ(c.rlRcv, d->rlrcvnum);
        EXPECT_EQ(c.tbSnd, d->tbsndnum);
        EXPECT_EQ(c.rlSnd, d->rlsndnum);
        EXPECT_EQ(2 * (c.tbRcv + c.rlRcv), d->rcvNum);
        EXPECT_EQ(2 * (c.tbSnd + c.rlSnd), d->sndNum);
        IREngine_ResetAll();
        ASSERT_EQ(1, IRTube_SetupFromDesign(c.name, 0));
        EXPECT_EQ(c.workMode, g_cBaseInfo[0].m_stHeader.workMode);
        EXPECT_EQ(c.packets, g_cBaseInfo[0].GetPackNumPerFrame());
    }
}
