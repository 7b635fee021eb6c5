#pragma once
// The PCB tables filled from the shipped data files (or by hand), in a
// private configuration folder; the engine objects in their start state.
#include "store/DataFiles.h"
#include "irengine/PcbDesignDat.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "irengine/IrEngine.h"
#include "irengine/PcbDesign.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

class CGeomTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 0;
        m_pEnv = std::make_unique<CTestEnv>();
        m_pEnv->UseInProcess();
        QDir().mkpath(CfgDir());
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(CfgDir()).constData());
        PcbDesign_ResetTables();
        IREngine_ResetAll();
    }
    void TearDown() override {
        PcbDesign_ResetTables();
        IREngine_ResetAll();
        CloseLogFiles();
        m_pEnv.reset();
    }
    QString CfgDir() const { return m_pEnv->UserConfigDir(); }
    // commpcb.dat and pcbdesign.dat as shipped, read the way start-up reads them.
    void LoadShipped() {
        const QString src = QStringLiteral(TOUCHHUB_SOURCE_DIR) + "/data/Config/";
        for (const char* f : {kszCommPcbDat, kszPcbDesignDat}) {
            QFile::remove(CfgDir() + "/" + f);
            ASSERT_TRUE(QFile::copy(src + f, CfgDir() + "/" + f)) << f;
        }
        ASSERT_EQ(0, ReadCommPcbDat());
        ASSERT_EQ(0, ReadPcbDesignDat());
    }
    // A design record as the reader leaves it for the keys not given.
    static PCBDESIGNINFO Design(double maxx, double maxy, double off, const char* kind) {
        PCBDESIGNINFO d;
        memset(&d, 0, sizeof(d));
        d.maxx = maxx;
        d.maxy = maxy;
        d.offsetx = d.offsety = off;
        snprintf(d.commonpcb, sizeof(d.commonpcb), "%s", kind);
        d.pcbmode = 1;
        d.workMode = 1;
        d.pcblenlimit = 470.0;
        d.pcblenMin = 190.0;
        for (int k = 0; k < 4; ++k) d.sndScanSide[k] = d.rcvScanSide[k] = k;
        return d;
    }
    // The finished design, or null when GetParam refuses it.
    std::unique_ptr<PCBDESIGNINFO> Get(const char* name) {
        std::unique_ptr<PCBDESIGNINFO> p(new PCBDESIGNINFO);
        memset(p.get(), 0, sizeof(PCBDESIGNINFO));
        if (!g_cPcbDesign.GetParam(name, p.get())) p.reset();
        return p;
    }
    std::unique_ptr<CTestEnv> m_pEnv;
};
