#pragma once
// A window that fills many texts at once reads lang.dat once: while a
// CLangTextBatch lives on a thread, GetLangStr on that thread looks its ids up
// in the file as it was read when the batch began.
#include <memory>

class CIniFile;

class CLangTextBatch {
public:
    CLangTextBatch();
    ~CLangTextBatch();
    CLangTextBatch(const CLangTextBatch&) = delete;
    CLangTextBatch& operator=(const CLangTextBatch&) = delete;

private:
    std::unique_ptr<CIniFile> m_pFile;
    const CIniFile* m_pOuter;   // an enclosing batch, put back at the end
};
