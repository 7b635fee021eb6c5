#include "app/IniFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(IniFile, Smoke) {
    CTestEnv env;
    WriteTextFile(env.Root() + "/a.ini", "[COMMON]\nversion=1\n");
    CIniFile ini(env.Root() + "/a.ini");
    EXPECT_EQ(ini.Value("common/VERSION"), "1");
}
