// The access-point module: finding its adapter, the TCP exchanges of its
// parameters, and the parameters read for the NFC reader.
#include "boardservices/AccessPoint.h"

#include "store/CfgText.h"
#include "store/Log.h"
#include "devices/COMDevice.h"
#include "pipeline/PubUtil.h"
#include "platform/ClockPoll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Talks to the access-point module over one shared TCP connection, with fixed-size frames that set
// or fetch a value by index. A full read finds the adapter's network interface, takes the gateway
// of its default route as the module's address, connects, and fetches the SSID and then the other
// fields. Received bytes collect in a shared buffer from which whole frames are cut, and answers
// are matched to requests by their index byte. This mutex covers the socket, the buffer and the
// root paths; it is recursive because the sequences hold it while calling steps that lock it
// again.
std::recursive_mutex g_mtxAPSequence;

namespace {
std::string g_strSysRoot = "/sys";
std::string g_strProcRoot = "/proc";
std::atomic<int> g_nModulePort{AP_MODULE_PORT};
int g_nSock = -1;                  // the shared connection, under g_mtxAPSequence
std::vector<unsigned char> g_vRx;  // bytes received and not yet taken as a frame
const char* kAdapterText = "ASIX AX8877";

// A module value (36 bytes, zero-padded) into a 33-byte text field. A text
// longer than 32 bytes is cut at a character boundary, never inside one.
void StoreModuleText(char* field, const unsigned char* v, const char* what) {
    // A value that fills all 36 bytes has no terminating zero, so the length search is bounded by
    // AP_VALUE_LEN.
    const QByteArray text(reinterpret_cast<const char*>(v),
                          static_cast<int>(strnlen(reinterpret_cast<const char*>(v), AP_VALUE_LEN)));
    const QByteArray fit = CutUtf8(text, 32);
    // The field must have room for 33 bytes: 32 of text at most, plus the zero that this memset
    // leaves behind it.
    memset(field, 0, 33);
    memcpy(field, fit.constData(), static_cast<size_t>(fit.size()));
    if (fit.size() != text.size())
        DebugLog(LOG_COM, "APParam_Init", 3, "%s: %d bytes do not fit a field of 33, cut to %d", what,
                 static_cast<int>(text.size()), static_cast<int>(fit.size()));
}

// A file that can't be opened gives an empty string, which the adapter search treats like a text
// that doesn't match.
std::string ReadSmallFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    return f.read(4096).trimmed().toStdString();
}

// Hex text of a frame, or its length for a password frame.
const char* FrameText(int nIndex, const unsigned char* f, int n, int nShown) {
    // The password text lives in one buffer per thread, so the pointer holds only until the next
    // such call on the same thread. The callers pass it straight to the log.
    static thread_local char buf[32];
    if (AP_IsPasswordIndex(nIndex)) {
        snprintf(buf, sizeof(buf), "%d bytes", n);
        return buf;
    }
    return ByteArrayToHexStr(f, nShown);
}

// Sends all n bytes or returns -1, also when there is no connection. The callers hold
// g_mtxAPSequence, so two frames can't mix on the wire.
int WriteAll(const unsigned char* p, int n) {
    if (g_nSock < 0) return -1;
    int done = 0;
    while (done < n) {
        // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a connection
        // closed by the peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t r = send(g_nSock, p + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (r <= 0) {
            if (r < 0 && errno == EINTR) continue;
            return -1;
        }
        done += static_cast<int>(r);
    }
    return 0;
}

// One 41-byte frame within nMs: bytes before a 7E are dropped, a frame that
// arrives in parts is completed by the next receive. 41 or -1.
int ReadFrame(unsigned char* pOut, int nMs) {
    const int start = Pub_GetTickMs();
    for (;;) {
        // The buffer is tried before the socket, because one receive can bring several frames: 256
        // bytes hold six frames of 41 and 10 bytes of a seventh, which stay for later calls.
        if (AP_TakeFrame(g_vRx, pOut) == AP_FRAME_LEN) return AP_FRAME_LEN;
        // The time left is worked out again on each pass, so bytes that trickle in can't extend
        // the wait beyond nMs.
        const int left = nMs - GetElapsedMs(start);
        if (g_nSock < 0 || left <= 0) return -1;
        pollfd p{g_nSock, POLLIN, 0};
        // on the program clock, as the waits of the callers are
        if (Plat_Poll(&p, 1, left) <= 0) continue;
        unsigned char b[256];
        const ssize_t r = recv(g_nSock, b, sizeof(b), 0);
        if (r <= 0) return -1;
        g_vRx.insert(g_vRx.end(), b, b + r);
    }
}

std::string Ipv4OfInterface(const std::string& name) {
    const QNetworkInterface i = QNetworkInterface::interfaceFromName(QString::fromStdString(name));
    if (!i.isValid()) return std::string();
    for (const QNetworkAddressEntry& e : i.addressEntries())
        if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) return e.ip().toString().toStdString();
    return std::string();
}
}  // namespace

// Cuts one frame off the front of rx. With 50 bytes of which the first 3 are noise, it drops the
// 3, copies 41 to pOut and leaves 6. With fewer than 41 bytes after the 7E it returns -1 and keeps
// them, so that a later receive can complete the frame.
int AP_TakeFrame(std::vector<unsigned char>& rx, unsigned char* pOut) {
    size_t lead = 0;
    while (lead < rx.size() && rx[lead] != 0x7E) ++lead;
    rx.erase(rx.begin(), rx.begin() + static_cast<long>(lead));
    if (rx.size() < AP_FRAME_LEN) return -1;
    memcpy(pOut, rx.data(), AP_FRAME_LEN);
    rx.erase(rx.begin(), rx.begin() + AP_FRAME_LEN);
    return AP_FRAME_LEN;
}

// A null root restores the default path. Other roots let the adapter and route lookups run on a
// different directory tree.
void AP_SetRoots(const char* szSysRoot, const char* szProcRoot) {
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    g_strSysRoot = szSysRoot ? szSysRoot : "/sys";
    g_strProcRoot = szProcRoot ? szProcRoot : "/proc";
}
// Takes effect at the next AP_Connect; an open connection stays as it is. Zero or a negative port
// restores the default. The value is atomic, so no lock is taken here.
void AP_SetModulePort(int nPort) { g_nModulePort = nPort > 0 ? nPort : AP_MODULE_PORT; }

// Decides what may appear in the log: frames and values with these two indexes are shown without
// their content.
bool AP_IsPasswordIndex(int nIndex) { return nIndex == AP_INDEX_PWD || nIndex == AP_INDEX_PWD5G; }

// Layout of the 41 bytes: 4 of header with the index in byte 3, 36 of value in bytes 4 to 39, and
// the end byte at 40. pValue must point to 36 readable bytes, as all of them are copied whatever
// the text length; null sends zeros.
void AP_BuildSetFrame(int nIndex, const unsigned char* pValue, unsigned char* pOut) {
    memset(pOut, 0, AP_FRAME_LEN);
    pOut[0] = 0x7E;
    pOut[1] = 0x27;
    pOut[2] = 0x03;
    pOut[3] = static_cast<unsigned char>(nIndex);
    if (pValue) memcpy(pOut + 4, pValue, AP_VALUE_LEN);
    pOut[40] = 0x6F;
}

void AP_BuildGetFrame(int nIndex, unsigned char* pOut) {
    const unsigned char f[AP_GET_LEN] = {0x7E, 0x03, 0x02, static_cast<unsigned char>(nIndex), 0x6F};
    memcpy(pOut, f, sizeof(f));
}

// Byte 2 tells the kinds of answer apart: 0x30 acknowledges a set, 0x20 carries a fetched value.
// The index in byte 3 is left to the callers to compare.
int AP_IsSetAck(const unsigned char* f, int n) { return f && n >= AP_FRAME_LEN && f[0] == 0x7E && f[2] == 0x30; }
int AP_IsGetAnswer(const unsigned char* f, int n) { return f && n >= AP_FRAME_LEN && f[0] == 0x7E && f[2] == 0x20; }

// Returns 0 with the shared connection open, or 1 with none.
int AP_Connect(const APINFO* pAP) {
    const char* fn = "AP_Connect";
    if (!pAP) return 1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    // Any earlier connection is closed first, so there is never more than one. After a failed
    // attempt g_nSock is therefore -1 and later writes fail at once.
    AP_Disconnect();
    const int port = g_nModulePort.load();
    char ip[17];
    snprintf(ip, sizeof(ip), "%s", pAP->apip);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    int s = -1;
    // Only a dotted IPv4 text passes. An empty or malformed apip fails here, before a socket is
    // created.
    bool ok = inet_pton(AF_INET, ip, &to.sin_addr) == 1;
    if (ok) {
        // Non-blocking for the connect only, so that an address that doesn't answer costs at most
        // AP_CONNECT_WAIT_MS instead of the much longer system timeout.
        s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ok = s >= 0;
    }
    if (ok) {
        int r = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof(err);
            // The socket also becomes writable when the connect was refused, so SO_ERROR has to be
            // read to tell success from failure.
            r = (poll(&p, 1, AP_CONNECT_WAIT_MS) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    ? 0 : -1;
        }
        ok = r == 0;
    }
    if (!ok) {
        if (s >= 0) close(s);
        DebugLog(LOG_COM, fn, 3, "connect to IP(%s), Port(%d) failed", ip, port);
        return 1;
    }
    // Back to blocking mode, because WriteAll takes every error except EINTR as final and would
    // fail on a full send buffer.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    g_nSock = s;
    // Bytes of an earlier connection must not be joined to the first frame of this one.
    g_vRx.clear();
    DebugLog(LOG_COM, fn, 6, "connect to ap OK");
    return 0;
}

void AP_Disconnect() {
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    if (g_nSock >= 0) close(g_nSock);
    g_nSock = -1;
    g_vRx.clear();
}

// The argument is only checked for null; the address tried is the one in g_stAPInfo. A connection
// that was open before the test is closed by it.
int AP_TestConnect(const void* p) {
    if (!p) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    const int r = AP_Connect(&g_stAPInfo);
    if (r == 0) AP_Disconnect();
    return r;
}

// Sends the script name as the value of AP_INDEX_EXECUTE and doesn't wait for an answer, so 0
// means sent, not that the script ran. pScript, if not null, must have 36 readable bytes.
int APParam_Execute(const unsigned char* pScript) {
    const char* fn = "APParam_Execute";
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    unsigned char f[AP_FRAME_LEN];
    AP_BuildSetFrame(AP_INDEX_EXECUTE, pScript, f);
    char name[AP_VALUE_LEN + 1] = {0};
    if (pScript) memcpy(name, pScript, AP_VALUE_LEN);
    if (WriteAll(f, AP_FRAME_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "set cmd(%s) failed", name);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set [%d]cmd(%s) OK", AP_INDEX_EXECUTE, name);
    return 0;
}

int APParam_Set(int nIndex, const unsigned char* pValue) {
    const char* fn = "APParam_Set";
    if (!pValue) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    const int len = static_cast<int>(strnlen(reinterpret_cast<const char*>(pValue), AP_VALUE_LEN));
    char shown[AP_VALUE_LEN + 1] = {0};
    // For a password index the text stays empty, and the log shows just its length.
    if (!AP_IsPasswordIndex(nIndex)) memcpy(shown, pValue, static_cast<size_t>(len));
    DebugLog(LOG_COM, fn, 6, "len=%d, name=%s", len, shown);
    unsigned char f[AP_FRAME_LEN];
    AP_BuildSetFrame(nIndex, pValue, f);
    if (WriteAll(f, AP_FRAME_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "set cmd(%s) failed", FrameText(nIndex, f, AP_FRAME_LEN, 12));
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set [%d]cmd(%s) OK", nIndex, FrameText(nIndex, f, AP_FRAME_LEN, 12));
    const int start = Pub_GetTickMs();
    unsigned char a[AP_FRAME_LEN];
    // Waits in slices of up to 100 ms, and frames of another kind or index are skipped without
    // ending the wait. The limit is checked between slices, so the last one may run slightly past
    // AP_SET_WAIT_MS.
    while (GetElapsedMs(start) < AP_SET_WAIT_MS) {
        if (ReadFrame(a, 100) != AP_FRAME_LEN) {
            DebugLog(LOG_COM, fn, 3, "read data failed");
            continue;
        }
        if (!AP_IsSetAck(a, AP_FRAME_LEN)) continue;
        // a late acknowledgement of an earlier set is not this one's
        if (a[3] != nIndex) {
            DebugLog(LOG_COM, fn, 4, "late answer for [%d] dropped", a[3]);
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "get data[%d](%s)", AP_FRAME_LEN, FrameText(nIndex, a, AP_FRAME_LEN, 10));
        break;
    }
    return 0;  // also without an acknowledgement
}

// Fetches one value of 36 bytes into pOut. A module that doesn't answer in time still gives 0,
// with pOut all zeros, so a caller recognises a missing value by its empty text, as APParam_Init
// does for the SSID.
int APParam_Get(int nIndex, unsigned char* pOut) {
    const char* fn = "APParam_Get";
    if (!pOut) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    // Cleared before the request goes out, so that pOut never keeps an old value when the send
    // fails or no answer comes.
    memset(pOut, 0, AP_VALUE_LEN);
    unsigned char f[AP_GET_LEN];
    AP_BuildGetFrame(nIndex, f);
    if (WriteAll(f, AP_GET_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "get data(%s) failed", ByteArrayToHexStr(f, AP_GET_LEN));
        return -1;
    }
    const int start = Pub_GetTickMs();
    unsigned char a[AP_FRAME_LEN];
    while (GetElapsedMs(start) < AP_GET_WAIT_MS) {
        if (ReadFrame(a, 100) != AP_FRAME_LEN) {
            DebugLog(LOG_COM, fn, 3, "read data failed");
            continue;
        }
        // the answer to a password request is logged by its length only
        // (also when a late answer to a password request comes on another request)
        const int shownAs = AP_IsPasswordIndex(a[3]) ? a[3] : nIndex;
        DebugLog(LOG_COM, fn, 6, "get data[%d](%s)", AP_FRAME_LEN, FrameText(shownAs, a, AP_FRAME_LEN, AP_FRAME_LEN));
        if (!AP_IsGetAnswer(a, AP_FRAME_LEN)) continue;
        // a late answer to an earlier request carries that request's index:
        // its value is not this one's
        if (a[3] != nIndex) {
            DebugLog(LOG_COM, fn, 4, "late answer for [%d] dropped", a[3]);
            continue;
        }
        memcpy(pOut, a + 4, AP_VALUE_LEN);
        break;
    }
    return 0;
}

// Sends only the fields that differ from g_stAPInfo. That record must still hold the module's old
// values when this is called: if the new ones were copied into it first, nothing would differ and
// nothing would be sent. It is not updated here.
int APParam_SetChanged(const APINFO* pAP) {
    if (!pAP) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    const APINFO& cur = g_stAPInfo;
    const struct { const char* mine; const char* theirs; int index; } fields[] = {
        {pAP->ssid, cur.ssid, AP_INDEX_SSID},
        {pAP->pwd, cur.pwd, AP_INDEX_PWD},
        {pAP->ssid_5G, cur.ssid_5G, AP_INDEX_SSID5G},
        {pAP->pwd_5G, cur.pwd_5G, AP_INDEX_PWD5G},
    };
    for (const auto& f : fields) {
        if (strncmp(f.mine, f.theirs, 32) == 0) continue;
        // The text is widened to 36 zero-padded bytes, since APParam_Set copies the full value
        // length and the fields themselves are shorter.
        unsigned char v[AP_VALUE_LEN] = {0};
        memcpy(v, f.mine, strnlen(f.mine, 32));
        APParam_Set(f.index, v);
        Pub_Sleep(10);
    }
    return 0;
}

// Each step needs the one before it: the gateway is the address to connect to, and its network
// selects the local address. pAP is filled in as it goes, so a failure leaves it partly changed;
// GetAPParam_Start guards its caller against that with a temporary record.
int APParam_Init(APINFO* pAP) {
    const char* fn = "APParam_Init";
    if (!pAP) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    memset(pAP->apip, 0, sizeof(pAP->apip));
    const std::string gw = GetGatewayAddress();
    if (gw.empty()) {
        DebugLog(LOG_COM, fn, 3, "get gateway ip failed");
        return 1;
    }
    snprintf(pAP->apip, sizeof(pAP->apip), "%s", gw.c_str());
    memset(pAP->IP, 0, sizeof(pAP->IP));
    snprintf(pAP->IP, sizeof(pAP->IP), "%s", AP_FindLocalIPAddress(gw).c_str());
    DebugLog(LOG_COM, fn, 6, "local ip is [%s]", pAP->IP);
    if (AP_Connect(pAP) != 0) {
        DebugLog(LOG_COM, fn, 6, "connect to (%s-) failed", pAP->apip);
        return 1;
    }
    unsigned char v[AP_VALUE_LEN];
    memset(pAP->ssid, 0, sizeof(pAP->ssid));
    if (APParam_Get(AP_INDEX_SSID, v) == 0) StoreModuleText(pAP->ssid, v, "ssid");
    // The SSID is the one value that must be present. An empty one means no usable answer came,
    // while the fields read after it may stay empty.
    if (!pAP->ssid[0]) {
        DebugLog(LOG_COM, fn, 3, "get ssid is null");
        return 1;
    }
    const struct { char* field; int index; const char* what; } rest[] = {
        {pAP->pwd, AP_INDEX_PWD, "pwd"}, {pAP->ssid_5G, AP_INDEX_SSID5G, "ssid_5G"},
        {pAP->pwd_5G, AP_INDEX_PWD5G, "pwd_5G"}};
    for (const auto& r : rest) {
        memset(r.field, 0, 33);
        if (APParam_Get(r.index, v) == 0) StoreModuleText(r.field, v, r.what);
    }
    DebugLog(LOG_COM, fn, 6, "ssid [%s]", pAP->ssid);
    AP_Disconnect();
    return 0;
}

int GetAPParam_Start(APINFO* pAP) {
    if (!pAP) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    // Read into a local record first, so that a failed read leaves the caller's record untouched.
    APINFO got;
    memset(&got, 0, sizeof(got));
    if (APParam_Init(&got) != 0) {
        DebugLog(LOG_COM, "GetAPParam_Start", 6, "get ap param failed");
        return 1;
    }
    // APParam_Init doesn't read this text from the module, so without the copy the assignment
    // below would wipe it.
    memcpy(got.ndef, pAP->ndef, sizeof(got.ndef));  // the caller's NDEF text stays
    *pAP = got;
    return 0;
}

// pAP supplies both the address to connect to and the new values; the connection lasts for this
// one exchange.
int APParam_SetAll_Start(const APINFO* pAP) {
    if (!pAP) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    AP_Connect(pAP);
    const int r = APParam_SetChanged(pAP);
    AP_Disconnect();
    return r;
}

int APParam_RunInternetScript(const APINFO* pAP) {
    if (!pAP) return -1;
    std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
    AP_Connect(pAP);
    unsigned char name[AP_VALUE_LEN] = {0};
    // The name has 11 characters. The rest of the array stays zero and pads it to the 36 bytes
    // that APParam_Execute reads.
    memcpy(name, "internet.sh", 11);
    const int r = APParam_Execute(name);
    AP_Disconnect();
    return r;
}

std::string AP_FindInterface() {
    std::string sysRoot;
    {
        // The path is copied under the lock, so a concurrent AP_SetRoots can't change the string
        // while it is being read.
        std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
        sysRoot = g_strSysRoot;
    }
    // A configured interface name wins over the search and is not checked for existence here.
    if (g_stCfgAP.szInterface[0]) return std::string(g_stCfgAP.szInterface);
    const QDir net(QString::fromStdString(sysRoot + "/class/net"));
    // Sorted by name, so with two matching adapters the same one is chosen each time.
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const std::string dev = net.filePath(name).toStdString() + "/device";
        // The device entry is a link into the device tree. For a USB adapter the manufacturer and
        // product texts lie one level above its target, hence the paths with "..". The last text
        // is the name of the driver, taken from the end of its link.
        const std::string texts[] = {
            ReadSmallFile(dev + "/manufacturer"), ReadSmallFile(dev + "/product"),
            ReadSmallFile(dev + "/../manufacturer"), ReadSmallFile(dev + "/../product"),
            QFileInfo(QString::fromStdString(dev + "/driver")).symLinkTarget().section('/', -1).toStdString(),
        };
        for (const std::string& t : texts)
            if (t.find(kAdapterText) != std::string::npos) return name.toStdString();
    }
    return std::string();
}

std::string GetGatewayAddress() {
    const std::string ifname = AP_FindInterface();
    if (ifname.empty()) return std::string();
    std::string procRoot;
    {
        std::lock_guard<std::recursive_mutex> g(g_mtxAPSequence);
        procRoot = g_strProcRoot;
    }
    QFile f(QString::fromStdString(procRoot + "/net/route"));
    if (!f.open(QIODevice::ReadOnly)) return std::string();
    // Iface Destination Gateway Flags ...: hex addresses in the machine's byte order
    for (int line = 0; line < 1000 && !f.atEnd(); ++line) {
        const QList<QByteArray> c = f.readLine(1024).simplified().split(' ');
        // Skips short rows and those of other interfaces. The heading row drops out here too, as
        // its first word is not the interface name.
        if (c.size() < 4 || c[0].toStdString() != ifname) continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        const uint32_t dest = c[1].toUInt(&ok1, 16);
        const uint32_t gw = c[2].toUInt(&ok2, 16);
        const uint32_t flags = c[3].toUInt(&ok3, 16);
        // Only a default route through a gateway counts: destination 0, the gateway flag 0x2 set
        // and a gateway that is not 0. A route to the local network has no gateway and is passed
        // over.
        if (!ok1 || !ok2 || !ok3 || dest != 0 || !(flags & 0x2) || gw == 0) continue;
        in_addr a{};
        // On a little-endian machine the text 0100007F is read as a number whose bytes lie in
        // memory as 7F 00 00 01, the order inet_ntop expects. Applying htonl here would reverse
        // the address.
        a.s_addr = gw;  // already in network order as the kernel prints it
        char buf[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &a, buf, sizeof(buf));
        return buf;
    }
    return std::string();
}

std::string GetLocalIPv4Addr() {
    const std::string ifname = AP_FindInterface();
    return ifname.empty() ? std::string() : Ipv4OfInterface(ifname);
}

// Takes the first IPv4 address that the machine's own host name resolves to. That can be a
// loopback address, so the caller has to check the result. The lookup blocks until it is answered.
std::string GetLocalAdapterIP() {
    const QHostInfo h = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : h.addresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        const std::string s = a.toString().toStdString();
        DebugLog(LOG_COM, "GetLocalAdapterIP", 6, "get local IP [%s]", s.c_str());
        return s;
    }
    return std::string();
}

std::string AP_FindLocalIPAddress(const std::string& gateway) {
    const size_t third = gateway.rfind('.');
    if (third == std::string::npos) return "127.0.0.1";
    const std::string prefix = gateway.substr(0, third + 1);
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        const std::string s = a.toString().toStdString();
        if (s.compare(0, prefix.size(), prefix) == 0) return s;
    }
    return "127.0.0.1";
}

// Prefers the address of the adapter's interface and falls back to the host name lookup. On
// failure it returns 1 and leaves pAP->IP as it was.
int GetExternWifiParam_Start(APINFO* pAP) {
    const char* fn = "GetExternWifiParam_Start";
    if (!pAP) return -1;
    std::string ip = GetLocalIPv4Addr();
    if (!ip.empty()) {
        DebugLog(LOG_COM, fn, 6, "get IPv4 addr:%s ok", ip.c_str());
        snprintf(pAP->IP, sizeof(pAP->IP), "%s", ip.c_str());
        DebugLog(LOG_COM, fn, 6, "local ip is [%s]", pAP->IP);
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "get IPv4 addr failed");
    ip = GetLocalAdapterIP();
    // A loopback address is refused because another device can't reach this machine through it.
    if (ip.empty() || ip.find("127.0.0.1") != std::string::npos) {
        DebugLog(LOG_COM, fn, 6, "get local IP is [127.0.0.1] or empty, return fail!");
        return 1;
    }
    snprintf(pAP->IP, sizeof(pAP->IP), "%s", ip.c_str());
    DebugLog(LOG_COM, fn, 6, "get local ip is [%s]", pAP->IP);
    return 0;
}
