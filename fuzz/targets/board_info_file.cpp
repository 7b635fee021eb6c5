// A board-information file (one annotated INI group per board model), read
// as the board-information dialog and the burn tools read it.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/BoardInfoFile.h"

#include <cstring>
#include <memory>

TOUCHHUB_FUZZ_TARGET(board_info_file) {
    const QString path = Fuzz_WriteCfgFile("boardinfo.dat", data, size);
    const QByteArray p = QFile::encodeName(path);
    auto info = std::make_unique<BOARDCOMMONINFO>();
    for (int group : {0, 1, 2}) {
        memset(info.get(), 0, sizeof(BOARDCOMMONINFO));
        GetBoardCommonInfo(group, info.get(), p.constData(), true);
    }
    uint8_t c = 0;
    (void)GetBoardInfoCfgCharHex(1, "Pen1Key", &c, p.constData());
    (void)GetBoardInfoCfgString(1, "BoardName", p.constData());
    (void)GetBoardInfoCfgValue(1, "BoardType", p.constData());
    return 0;
}
