// The multi-IR test's value tables on a raw-data frame with dead emitters,
// on the shipped P65W design and on the evenly spaced layout the engine is
// set up with when no design is named: every finished frame reaches the
// tables, whether the engine has its baseline (up to three bad tubes) or
// keeps acquiring it (a fourth bad tube restarts acquisition after every
// 31 frames, for as long as the emitters stay dead).
#include "DesignGen.h"
#include "GeomFixture.h"
#include "devices/DeviceRequests.h"
#include "devices/IRMultTest.h"
#include "support/IrDeadEmitters.h"
#include "support/IrEngineLayout.h"
#include "tools/boardsim/BoardSimIrBulk.h"

#include <memory>

namespace {

class CDeadEmitterTables : public CGeomTest {
protected:
    void SetUp() override {
        CGeomTest::SetUp();
        LoadShipped();
        g_anDevCtrl[12] = -1;
    }
    void TearDown() override {
        g_anDevCtrl[12] = -1;
        CGeomTest::TearDown();
    }
    // A fresh generator on the layout's tubes, the engine set up from the same layout.
    std::unique_ptr<boardsim::CIrFrameGen> Start(bool bDesign) {
        IREngine_ResetAll();
        std::unique_ptr<boardsim::CIrFrameGen> gen;
        if (bDesign) {
            auto d = Get("P65W");
            EXPECT_TRUE(d);
            if (!d) return nullptr;
            gen.reset(new boardsim::CIrFrameGen(DesignTubeTable(*d), 3));
            EXPECT_EQ(1, DesignEngineSetup("P65W", 0));
        } else {
            gen.reset(new boardsim::CIrFrameGen(boardsim::IrBulkLayout(), 3));
            EXPECT_EQ(1, IrEngineSetup(0, *gen));
        }
        EXPECT_TRUE(gen->Usable());
        EXPECT_EQ(2, g_cBaseInfo[0].m_stHeader.workMode);
        return gen;
    }
};

TEST_F(CDeadEmitterTables, EveryFrameReachesTheTablesWhateverTheBaseline) {
    for (bool bDesign : {true, false}) {
        std::vector<IRDEADCASE> cases;
        {
            auto probe = Start(bDesign);
            ASSERT_TRUE(probe);
            cases = IrDeadCases(*probe);
        }
        for (const IRDEADCASE& c : cases) {
            SCOPED_TRACE(std::string(bDesign ? "P65W: " : "stand-in: ") + c.what);
            auto gen = Start(bDesign);
            ASSERT_TRUE(gen);
            for (int s : c.dead) {
                ASSERT_TRUE(IrDeadSeenByTables(*gen, s)) << s;
                gen->SetDeadSender(s);
            }
            g_anDevCtrl[12] = 0;   // a multi-IR test runs
            // past the first baseline attempt (31 frames) and into the next
            for (int i = 0; i < 40; ++i) DesignEngineFeed(0, gen->Frame({}));
            const CBaseInfo& b = g_cBaseInfo[0];
            EXPECT_EQ(c.dead.size() >= 4 ? 0 : 1, b.m_stHeader.getBaseOK);
            // every receiver of the tables holds every emitter of its window
            IRMULTTESTVALUES t;
            IRMULTTest_SnapshotValues(&t);
            int deadSeen = 0;
            for (int r = 0; r < MULTIIR_TABLE_RCV; ++r) {
                int first, last;
                gen->RcvWindow(r, &first, &last);
                ASSERT_EQ(static_cast<size_t>(last - first + 1), t.cur[r].size()) << "receiver " << r;
                ASSERT_EQ(t.cur[r].size(), t.basic[r].size()) << "receiver " << r;
                for (int s = first; s <= last; ++s) {
                    const int cur = t.cur[r].at(s), basic = t.basic[r].at(s);
                    if (c.dead.count(s)) {
                        ++deadSeen;
                        EXPECT_LT(cur, 10) << "receiver " << r << ", dead emitter " << s;
                        EXPECT_LT(basic, 10) << "receiver " << r << ", dead emitter " << s;
                    } else {
                        EXPECT_GT(cur, 100) << "receiver " << r << ", emitter " << s;
                        EXPECT_GT(basic, 100) << "receiver " << r << ", emitter " << s;
                    }
                }
            }
            EXPECT_GE(deadSeen, static_cast<int>(c.dead.size()));
            g_anDevCtrl[12] = -1;
        }
    }
}

}  // namespace
