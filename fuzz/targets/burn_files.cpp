// The burn tool's files: a general configuration file built into a burn
// block (with its listing), a private configuration file, and the serial
// number rules on the file's text.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "maintenance/BurnBlock.h"
#include "maintenance/BurnFiles.h"

#include <cstring>
#include <memory>

TOUCHHUB_FUZZ_TARGET(burn_files) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    auto img = std::make_unique<uint8_t[]>(BURN_PRIVATE_IMAGE_LEN);
    (void)BurnFiles_ParsePrivateConfig(bytes, img.get());
    const QString prefix = BurnFiles_SerialPrefix(bytes);
    bool ok = false;
    (void)BurnFiles_SerialCheck(QString::fromUtf8(bytes.left(20)), prefix, &ok);
    (void)BurnFiles_CheckCodeMatches(QString::fromUtf8(bytes), bytes, bytes);
    const QString path = Fuzz_WriteCfgFile("com_model.dat", data, size);
    auto block = std::make_unique<BURNCONFIGBLOCK>();
    (void)BurnBlock_FromFile(path, block.get());
    (void)BurnBlock_RecordLines(block->stBoardInfo, true);
    // Raw record bytes (a record read back from a board): every count bounded.
    if (size >= sizeof(BOARDINFO)) {
        auto raw = std::make_unique<BOARDINFO>();
        memcpy(raw.get(), data, sizeof(BOARDINFO));
        (void)BurnBlock_RecordLines(*raw, true);
        BurnBlock_FromRecord(*raw, block.get());
    }
    return 0;
}
