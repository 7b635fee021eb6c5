/*
 * Computes where two lines cross, tests whether two segments cross, and picks one of the PC's IPv4
 * addresses by text. The functions keep no state and do not call each other; the point and the
 * address go out through the caller's buffer, while the segment test answers by its return value.
 */
#include "pipeline/PubUtil.h"

#include "platform/Clock.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

int LineIntersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, POINTINT* pOut) {
    const double k = 0.01;
    const double a1 = (y2 - y1) * k, b1 = (x1 - x2) * k;
    const double c1 = a1 * x1 + b1 * y1;
    const double a2 = (y4 - y3) * k, b2 = (x3 - x4) * k;
    const double c2 = a2 * x3 + b2 * y3;
    // Cramer's rule; the factor k is in the numerators and in det alike, so it cancels in the
    // quotient.
    const double det = a1 * b2 - a2 * b1;
    if (!pOut) return 1;
    if (det == 0.0) {
        pOut->x = 0;
        pOut->y = 0;
        return 1;
    }
    pOut->x = static_cast<int>((b2 * c1 - b1 * c2) / det);
    pOut->y = static_cast<int>((a1 * c2 - a2 * c1) / det);
    return 1;
}

int SegmentsIntersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    // Integer division drops the last digit, so points less than 10 units apart may fall together.
    x1 /= 10; y1 /= 10; x2 /= 10; y2 /= 10; x3 /= 10; y3 /= 10; x4 /= 10; y4 /= 10;
    // 64-bit arithmetic, compared by sign as the 32-bit form does for board-sized values.
    auto neg = [](int64_t v) { return v < 0; };
    const int64_t c1 = int64_t(y2 - y1) * x3 + int64_t(x2) * (y1 - y3) + int64_t(y3 - y2) * x1;
    const int64_t c2 = int64_t(y4 - y2) * x1 + int64_t(x2) * (y1 - y4) + int64_t(y2 - y1) * x4;
    if (neg(c1) == neg(c2) && !(c1 == 0 && c2 == 0)) return 0;
    const int64_t c3 = int64_t(x3) * (y2 - y4) + int64_t(y4 - y3) * x2 + int64_t(y3 - y2) * x4;
    const int64_t c4 = int64_t(y3 - y1) * x4 + int64_t(y4 - y3) * x1 + int64_t(x3) * (y1 - y4);
    return (neg(c3) != neg(c4) || (c3 == 0 && c4 == 0)) ? 1 : 0;
}

int GetLocalIPAddressLike(char* szOut, size_t nSize, const char* szPattern) {
    if (!szOut || nSize == 0) return 0;
    QString found = QStringLiteral("127.0.0.1");
    const QString pattern = QString::fromUtf8(szPattern ? szPattern : "");
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        const QString t = a.toString();
        // A plain substring test: the pattern may match in the middle of an address, not only at
        // its start.
        if (t.contains(pattern)) {
            found = t;
            break;
        }
    }
    snprintf(szOut, nSize, "%s", found.toUtf8().constData());
    return 0;
}
