/*
 * Prepares the GUI side at start-up: it loads the language and log level into globals, refreshes
 * the screen data, removes a leftover executable and creates the shared message boxes.
 * g_szConfigPath must already be set, as the settings path is built from it.
 */
#include "app/GuiInit.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "store/Version.h"
#include "devices/DeviceScan.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/Screens.h"

#include <QFile>
#include <cstdio>


void GuiInit() {
    const char* fn = "GuiInit";
    SetDriverVerisonInClientXml();

    char settings[PATH_TEXT_MAX + 20];
    snprintf(settings, sizeof(settings), "%s/serverconfig.dat", g_szConfigPath);
    const int lang = GetConfigValue("LANGUAGE/Langtype", settings);
    // -100 is handled as a setting that could not be read: the language then becomes 1 and, below,
    // the debug level 0.
    g_nLanguage = (lang == -100) ? 1 : lang;
    const int level = GetConfigValue("COMMON/debuglevel", settings);
    g_nDebugLevel = (level == -100) ? 0 : level;
    if (g_nLanguage == 0) SetLanguage();

    Pub_FreshScreenInfo();
    DebugLog(LOG_GUI, fn, 6, "g_nSubScreenX == %d, g_nSubScreenY == %d, g_nSubStartX == %d, g_nSubStartY == %d",
             g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);

    // The executable an online update replaced is left beside the new one.
    char old[PATH_TEXT_MAX + 20];
    snprintf(old, sizeof(old), "%s/old_touchhub", Pub_GetProgramDir());
    if (QFile::exists(QString::fromLocal8Bit(old))) {
        DebugLog(LOG_GUI, fn, 6, "file:%s exists, will be deleted", old);
        // A failed removal is only logged and start-up goes on; the next start finds the file and
        // tries again.
        if (QFile::remove(QString::fromLocal8Bit(old)))
            DebugLog(LOG_GUI, fn, 6, "remove file:%s OK!!", old);
        else
            DebugLog(LOG_GUI, fn, 3, "remove file:%s ERR!!", old);
    } else {
        DebugLog(LOG_GUI, fn, 6, "file: %s not exists!!It's OK!! Go on!", old);
    }

    // Message boxes are widgets, so the QApplication must exist before this point. A second call
    // would destroy the earlier boxes, leaving plain pointers to them dangling.
    g_gui_updateMsgBox = std::make_unique<QMessageBox>();
    g_gui_aboutMsgBox = std::make_unique<QMessageBox>();
    g_gui_warningBox = std::make_unique<QMessageBox>();
    g_gui_versionMsgBox = std::make_unique<QMessageBox>();
}

void PubInitAll() {
    PubInit();
    COM_ResetDevLists();
}
