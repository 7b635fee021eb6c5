#pragma once
// The PCB design tables of multi-touch IR frames: the common PCB kinds
// (tube pitch, receivers and senders of one PCB) and the frame designs built
// from them. Both are filled once at start-up from commpcb.dat and
// pcbdesign.dat and only read afterwards; names compare exactly (case and length).
#include <cstdint>
#include <mutex>

#define PCB_NAME_SIZE 20      // names hold at most 19 characters
#define PCB_MAX_DESIGNS 200
#define PCB_MAX_COMMPCB 40
#define PCB_MAX_RCV 150
#define PCB_MAX_SND 1200
#define PCB_MAX_PCBS 60

// One PCB: a common kind (first group of fields) or a PCB placed in a design.
struct COMMPCBINFO {
    double interval;          // tube pitch
    int32_t rcvnum;           // receivers per PCB
    int32_t sndnum;           // senders per PCB
    double edge;              // width of a tube position's edge; always 5.0
    double length;            // computed
    int32_t ratio;            // sndnum / rcvnum, computed
    int32_t side;             // placement: side of the frame 0..3
    double rcvOffset[10];     // offset of receiver j from the PCB's start
    double sndOffset[100];    // offset of sender i
    int32_t dir;              // placement: 0 CalculateParm, 1 CalculateParm1
    int32_t type;             // 0 whole or short, 1 remainder of side 3/1, 2 remainder of side 2/0
    double startX, startY;
    double endX, endY;
    int32_t firstSnd, lastSnd;
    int32_t firstRcv, lastRcv;
};

// One receiver of a design ("rcvInfo").
struct PCBRCVINFO {
    int32_t minSnd, maxSnd;
    int32_t range1First, range1Last;
    int32_t range2First, range2Last;
    double x, y;
    int32_t pos;
    int32_t sndCount;
    int32_t side;
    int32_t L, R;
    int32_t LRcv, RRcv;
    int32_t oppositeRcv;
    int32_t nearerSnd;
    int32_t AD;
};

// One section between two receivers of a side ("Sec Map").
struct PCBSECINFO {
    int32_t dir;
    int32_t side;
    int32_t firstSnd, lastSnd;
    int32_t farRcvA, farRcvB;
    int32_t oppositeRcv;
    int32_t interFlag;
};

// A frame design: the pcbdesign.dat values and the geometry computed from them.
struct PCBDESIGNINFO {
    double maxx, maxy;
    double offsetx, offsety;
    char commonpcb[PCB_NAME_SIZE];
    int32_t pcbflag;
    int32_t pcbcombine;
    int32_t startPos;
    int32_t scandir;
    double failedlen;
    int32_t algmethod;
    int32_t leftjump, rightjump;
    int32_t shortPcbTB, shortPcbRL;   // short PCB flags of sides 3/1 and 2/0
    int32_t sndScanSide[4], sndScandir[4];
    int32_t rcvScanSide[4], rcvScandir[4];
    int32_t hardwaretype;
    double pcblenlimit;
    double pcblenMin;
    int32_t specialsndrate;
    int32_t configdatatype;
    int32_t badTubeBaseValue;
    int32_t minTubeValue;
    int32_t lightTurnOnTime;
    int32_t lightTurnOffTime;
    int32_t workMode;
    int32_t rcvNum, sndNum;
    int32_t tbrcvnum, rlrcvnum;
    int32_t tbsndnum, rlsndnum;
    int32_t tbPcbNum, rlPcbNum;
    int32_t tbSecNum, rlSecNum;
    PCBRCVINFO rcvInfo[PCB_MAX_RCV];
    double sndX[PCB_MAX_SND];
    double sndY[PCB_MAX_SND];
    double maxAngle;
    int32_t sndSeq, rcvSeq;            // sender and receiver of maxAngle
    double maxLen;
    double remainLenTB, remainLenRL;
    double extendSize;
    int32_t pcbNum;
    COMMPCBINFO pcbInfo[PCB_MAX_PCBS];
    int32_t secNum;
    PCBSECINFO secInfo[PCB_MAX_RCV];
    char finishdt[PCB_NAME_SIZE];
    int32_t pcbMap[PCB_MAX_PCBS];
    int32_t rcvMap[PCB_MAX_RCV];
    int32_t sndMap[PCB_MAX_SND];
    int32_t secMap[PCB_MAX_RCV];
    int32_t pcbmode;
    int32_t minsignal, maxsignal;
    char remarks[300];
    char name[24];
};

// The common PCB kinds.
class CCommPCB {
public:
    // Stores pitch and counts (edge 5.0) in the current record and adds it under the name.
    void AddCommPcb(const char* szName, double dInterval, int32_t nRcvNum, int32_t nSndNum);
    // The current record under the name: a known name is replaced, a new one
    // appended while fewer than 40 are stored; empty names and names of 20
    // characters or more are ignored.
    void AddCommPcbName(const char* szName);
    // 1 and a copy of the kind when the name is known, else 0.
    int32_t GetCommPcbByName(const char* szName, COMMPCBINFO* pOut) const;
    // Copies the kind into the current record and computes its layout.
    void CalcCommPcbLayoutCopy(const COMMPCBINFO& stKind);
    // Length, ratio and tube offsets of the current record (by g_nPcbMode);
    // 1 done, 0 when the record cannot be a PCB (then valid is 0).
    int32_t CalcCommPcbLayout();
    // 1 and a copy of the current record when its layout is valid, else 0.
    int32_t GetCurCommPcb(COMMPCBINFO* pOut) const;
    int32_t Count() const { return m_nKindNum; }

    int32_t m_nKindNum;
    int32_t m_nValid;
    COMMPCBINFO m_stCur;
    COMMPCBINFO m_astKinds[PCB_MAX_COMMPCB];
    char m_aszNames[PCB_MAX_COMMPCB][PCB_NAME_SIZE];
};

// The frame designs.
class CPCBDesign {
public:
    CPCBDesign();
    // Copies the design into the working record and stores it under the name.
    void AddPcbDesign(const char* szName, PCBDESIGNINFO stDesign);
    // Stores the working record under the name (200 designs at most; empty
    // names and names of 20 characters or more are ignored). nStampDate 1
    // stores only a valid record and writes today's date into finishdt.
    void SavePcbDesign(const char* szName, int32_t nStampDate);
    // Index of the stored design of that name, or -1.
    int32_t FindDesign(const char* szName) const;
    int32_t Count() const { return m_nDesignNum; }
    const PCBDESIGNINFO& Design(int32_t nIndex) const { return m_astDesigns[nIndex]; }

    // The design's geometry: 1 with the finished record in *pOut (unset
    // jumps filled in: 2 and 2 with algmethod 1, else 1 and 1; computed
    // fields stored back over the table's design); 0 for an unknown name or
    // a refused geometry, *pOut untouched. Serialised with every other
    // calculation on the two tables.
    int32_t GetParam(const char* szName, PCBDESIGNINFO* pOut);
    // The design into the working record (valid cleared, g_nPcbMode its
    // pcbmode) and its geometry computed there.
    void RunCalculateParm(const PCBDESIGNINFO& stDesign);
    // Geometry of the working record, laid out counter-clockwise (scandir 0)
    // or handed to CalculateParm1; 1 done (valid 1), 0 refused (valid 0).
    int32_t CalculateParm();
    // The clockwise layout (scandir 1).
    int32_t CalculateParm1();
    // The four scan-order maps of a valid working record.
    void Remap();

    int32_t m_nDesignNum;
    int32_t m_nValid;
    char m_aszNames[PCB_MAX_DESIGNS][PCB_NAME_SIZE];
    PCBDESIGNINFO m_stWork;
    PCBDESIGNINFO m_astDesigns[PCB_MAX_DESIGNS];
};

extern CPCBDesign g_cPcbDesign;
extern CCommPCB g_cCommPcb;
// The pcbmode of the design whose geometry is being computed (1 at start).
extern int32_t g_nPcbMode;
// Held over every look-up and calculation on g_cPcbDesign and g_cCommPcb
// (device threads of several boards and the test window share the working
// records); recursive so that GetParam can run the calculation under it.
std::recursive_mutex& PcbDesign_Lock();

// Clears the working record the way the table's constructor prepares it (tests).
void PcbDesign_ResetTables();
