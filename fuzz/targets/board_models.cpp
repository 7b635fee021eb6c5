// The model file and the hotkey layout file of the board-information dialog
// (the same bytes read as both).
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "maintenance/BoardModels.h"

TOUCHHUB_FUZZ_TARGET(board_models) {
    const QByteArray path = QFile::encodeName(Fuzz_WriteCfgFile(kszBoardModelsDat, data, size));
    BoardModels_Read(path.constData());
    HotkeyLayouts_Read(path.constData());
    BoardModels_Reset();
    return 0;
}
