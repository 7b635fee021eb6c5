#pragma once
// The X pointer as the server sees it (for the demo's pointer watch).
class CPointerQuery {
public:
    // Opens szDisplay (nullptr: $DISPLAY). Open() false when there is no display.
    explicit CPointerQuery(const char* szDisplay = nullptr);
    ~CPointerQuery();
    CPointerQuery(const CPointerQuery&) = delete;
    CPointerQuery& operator=(const CPointerQuery&) = delete;
    bool Open() const { return m_pDpy != nullptr; }
    // Root position and whether the left button is down. false when the query failed.
    bool Query(int* pX, int* pY, bool* pLeftDown);

private:
    void* m_pDpy = nullptr;
};
