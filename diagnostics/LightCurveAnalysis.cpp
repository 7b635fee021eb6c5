/*
 * Judges a light curve with free functions that keep no state between calls. LightCurve_Analyse
 * works on a scratch copy of the curve: a position search finds an extreme, the entry is
 * overwritten, and the next search finds the next one. Its result goes to LightCurve_Passes and
 * LightCurve_Report, which need the same parameters to pick the requirements of the same tube
 * type. The axis and logging helpers do not depend on the analysis, and the write counter of the
 * log belongs to the caller.
 */
#include "diagnostics/LightCurveAnalysis.h"

#include "gui/GuiHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
QString F2(double d) { return QString::number(d, 'f', 2); }
}  // namespace

// The correction is 0 at step 660, negative below it and positive above it; step 0 gives about
// -2.94 degrees. LightCurve_Analyse relies on these signs.
double LightCurve_AngleError(int nStep) {
    const int i = std::min(std::max(nStep, 0), LC_ANGLE_STEPS - 1);
    const double pi = 3.14159265358979323846;
    const double t = (i - 660) * 180.0 / LC_ANGLE_STEPS * pi / 180.0;
    const double deg = std::atan(std::sin(t) / (19.5 - std::cos(t))) * 180.0 / pi;
    return std::round(deg * 10000.0) / 10000.0;
}

// The strict comparison keeps the first of equal values. Because best starts at -1, a value must
// be at least 0 to be found.
int LightCurve_MaxValuePos(const std::vector<int>& v) {
    int best = -1, pos = -1;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > best) {
            best = v[i];
            pos = static_cast<int>(i);
        }
    return pos;
}

// Starting at LC_BELOW lets a caller take an entry out of the search by setting it to 4096.
int LightCurve_MinValuePos(const std::vector<int>& v) {
    int best = LC_BELOW, pos = -1;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] < best) {
            best = v[i];
            pos = static_cast<int>(i);
        }
    return pos;
}

// The line crosses zero near raw 351, so smaller raw values come out negative; raw 1200 gives
// about 5.35.
double LightCurve_ToMwSr(double raw) { return raw * 0.0063 - 2.2141; }

// Dividing by 65536.0 keeps the fraction that an integer division would drop; raw 32768 gives 165
// mA.
float LightCurve_CurrentMa(int raw) { return static_cast<float>(raw / 65536.0 * 3.3 / 5 * 0.5 * 1000); }

// Builds the result in a local and copies it out at the end, so *pOut is unchanged when 1 is
// returned.
int LightCurve_Analyse(const std::vector<int>& v, const LIGHTCURVEPARAM& par, LIGHTCURVERESULT* pOut) {
    const int n = static_cast<int>(v.size());
    if (!pOut || par.nTotalSteps <= 0 || n != par.nTotalSteps || n < LC_MAX_SAMPLES) return 1;
    int below = 0;
    for (int x : v)
        if (x < LC_BELOW) ++below;
    // With at least 30 candidates, each of the 30 searches below finds a position, so p is never
    // -1 when it indexes v.
    if (below < LC_NOISE_SAMPLES) return 1;
    LIGHTCURVERESULT r;
    const int ampReq = par.nLightType == 0 ? par.nRecvMinValue : par.nSendMinValue;

    // Noise: the mean of the 30 smallest values below 4096.
    std::vector<int> L = v;
    long long sum = 0;
    for (int k = 0; k < LC_NOISE_SAMPLES; ++k) {
        const int p = LightCurve_MinValuePos(L);
        sum += v[p];
        L[p] = LC_BELOW;
    }
    r.NoiseValue = static_cast<int>(static_cast<float>(sum) / LC_NOISE_SAMPLES);
    // Counts samples that exceed the noise by at least the required amplitude. The sum is formed
    // in 64 bits so a large requirement cannot overflow.
    for (int x : v)
        if (static_cast<long long>(x) >= static_cast<long long>(ampReq) + r.NoiseValue) ++r.NormalValueSampleNum;

    // Maximum: the mean of the 5 largest values; their positions start the centre's list.
    std::vector<int> positions;
    L = v;
    sum = 0;
    for (int k = 0; k < LC_MAX_SAMPLES; ++k) {
        const int p = LightCurve_MaxValuePos(L);
        if (p < 0) break;  // every value below -1
        positions.push_back(p);
        sum += L[p];
        // Zeroing the entry lets the next pass find the next largest value.
        L[p] = 0;
    }
    r.MaxValue = static_cast<int>(static_cast<double>(sum) / LC_MAX_SAMPLES);

    // Centre: the mean position of those 5 and of up to CenterSampleNum further largest values.
    L = v;
    // The search restarts on the full curve, so the largest samples enter the position list a
    // second time and weigh more in the mean. With a limit of 400 and 250 normal samples, 250
    // positions join the first five.
    const int sampleNum = std::max(0, std::min(par.nCenterSampleNum, r.NormalValueSampleNum));
    for (int k = 0; k < sampleNum; ++k) {
        const int p = LightCurve_MaxValuePos(L);
        if (p < 0) break;
        positions.push_back(p);
        L[p] = 0;
    }
    long long psum = 0;
    for (int p : positions) psum += p;
    const int c = positions.empty() ? 0
                                    : static_cast<int>(static_cast<float>(psum) / static_cast<float>(positions.size()));
    r.m_nCenterValueStep = c;
    // The fraction is cut off: 75 percent of a maximum of 4000 gives 3000.
    r.MinValue = static_cast<int>(par.nMinValuePercent / 100.0 * r.MaxValue);

    // Search limits: one peak, or a dip at the centre between two peaks.
    int leftLimit = c - 1, rightLimit = c;
    // A centre below the usable minimum means the mean position fell between two peaks. The limits
    // then move outward to the peaks, so the edge searches do not run into the dip.
    if (v[c] < r.MinValue) {
        int leftB = 0, rightB = 0;
        // Walks from the centre to the inner flank of the left peak. Everything from there on is
        // zeroed, so the maximum search sees only the part further left.
        for (int k = c - 1; k >= 0; --k)
            if (v[k] > r.MinValue + 1) {
                leftB = k;
                break;
            }
        // Mirrors the left side: the part before the right peak's inner flank is zeroed before its
        // maximum is searched.
        for (int k = c; k < n; ++k)
            if (v[k] > r.MinValue + 1) {
                rightB = k;
                break;
            }
        L = v;
        std::fill(L.begin() + leftB, L.end(), 0);
        leftLimit = LightCurve_MaxValuePos(L);
        L = v;
        std::fill(L.begin(), L.begin() + rightB, 0);
        rightLimit = LightCurve_MaxValuePos(L);
    }
    // Searches inward from the outer end, so the outermost usable sample wins. With a minimum of
    // 3000 the sample must reach 3001; if none does, step and value stay 0.
    for (int k = 0; k <= leftLimit && k < n; ++k)
        if (v[k] >= r.MinValue + 1) {
            r.nLeftMinValueStep = k;
            r.nLeftMinValue = v[k];
            break;
        }
    // The lower bound of 0 keeps k a valid index even if rightLimit is -1.
    for (int k = n - 1; k >= std::max(rightLimit, 0); --k)
        if (v[k] >= r.MinValue + 1) {
            r.nRightMinValueStep = k;
            r.nRightMinValue = v[k];
            break;
        }
    r.nLeftSpan = c - r.nLeftMinValueStep;
    r.nRightSpan = r.nRightMinValueStep - c;
    // Left of step 660 the correction is negative, so subtracting it widens the left angle, just
    // as adding a positive one widens the right. With the centre at 660 and the left edge at 440,
    // 220 steps are 30 degrees and the correction is about -1.54, giving about 31.54.
    r.dLeftAngle = static_cast<double>(LC_DEG_PER_STEP) * r.nLeftSpan - LightCurve_AngleError(r.nLeftMinValueStep);
    r.dRightAngle = static_cast<double>(LC_DEG_PER_STEP) * r.nRightSpan + LightCurve_AngleError(r.nRightMinValueStep);
    *pOut = r;
    return 0;
}

// The smaller side decides, so a wide angle on one side cannot make up for a narrow one on the
// other.
bool LightCurve_Passes(const LIGHTCURVERESULT& r, const LIGHTCURVEPARAM& par) {
    if (par.nLightType != 0 && par.nLightType != 1) return false;
    const int angleReq = par.nLightType == 0 ? par.nRecvMinAngle : par.nSendMinAngle;
    const int ampReq = par.nLightType == 0 ? par.nRecvMinValue : par.nSendMinValue;
    return std::min(r.dLeftAngle, r.dRightAngle) >= static_cast<double>(angleReq) && r.MinValue >= ampReq;
}

QStringList LightCurve_Report(const LIGHTCURVERESULT& r, const LIGHTCURVEPARAM& par, int nPhysicalCenterStep) {
    const int ampReq = par.nLightType == 0 ? par.nRecvMinValue : par.nSendMinValue;
    const int angleReq = par.nLightType == 0 ? par.nRecvMinAngle : par.nSendMinAngle;
    // Widened to 64 bits before subtracting, so the difference of two int steps cannot overflow.
    const long long off = std::llabs(static_cast<long long>(r.m_nCenterValueStep) - nPhysicalCenterStep);
    QStringList out;
    out << QStringLiteral("测试结果");
    out << QStringLiteral("实测最大幅度:%1 实测最小可用幅度:%2").arg(r.MaxValue).arg(r.MinValue);
    out << QStringLiteral("远方设备标准 最大幅度:%1 mW/sr 最小可用幅度:%2 mW/sr")
               .arg(F2(LightCurve_ToMwSr(r.MaxValue)), F2(LightCurve_ToMwSr(r.MinValue)));
    out << QStringLiteral("环境噪声:%1  大于最低值采样点个数:%2").arg(r.NoiseValue).arg(r.NormalValueSampleNum);
    out << QStringLiteral("最小可用信号幅度要求:%1 实测最小可用信号幅度:%2").arg(ampReq).arg(r.MinValue);
    // The offset is cut to whole degrees: 10 steps are about 1.36 degrees and are shown as 1.
    out << QStringLiteral("物理中心与实测波形中心偏差:%1度")
               .arg(static_cast<long long>(static_cast<double>(off) * static_cast<double>(LC_DEG_PER_STEP)));
    out << QStringLiteral("可用角度要求:%1度 实测最小可用角度:%2度 实测总可用角度:%3度")
               .arg(F2(angleReq), F2(std::min(r.dLeftAngle, r.dRightAngle)), F2(r.dLeftAngle + r.dRightAngle));
    out << (LightCurve_Passes(r, par) ? FormatOkText(QStringLiteral("测试通过"))
                                      : FormatErrorText(QStringLiteral("测试不通过")));
    return out;
}

QString LightCurve_ShortCurveLine() { return FormatErrorText(QStringLiteral("测试数据不足, 无法判断")); }

// Both the span and its half are cut to integers: 1000 steps span 136 degrees and give -68 and 68.
// Either pointer may be null.
void LightCurve_DegreeAxisEnds(int nTotalSteps, QString* pLeft, QString* pRight) {
    const int d = static_cast<int>(LC_DEG_PER_STEP * static_cast<float>(nTotalSteps));
    if (pLeft) *pLeft = QStringLiteral("-%1").arg(d / 2);
    if (pRight) *pRight = QString::number(d / 2);
}

// Appends to the lists without clearing them. A full scale of 5000 gives eleven labels, 0 to 5000;
// zero or less gives none.
void LightCurve_ValueAxis(int nFullScale, QStringList* pRaw, QStringList* pMwSr) {
    for (int i = 0; nFullScale > 0 && i <= nFullScale / 500; ++i) {
        if (pRaw) *pRaw << QString::number(i * 500);
        if (pMwSr) *pMwSr << F2(LightCurve_ToMwSr(i * 500));
    }
}

int LightCurve_LogValues(const std::vector<int>& v, int nTotalSteps, int nLightData, int* pnWritten) {
    const int n = static_cast<int>(v.size());
    // The counter check stops repeated calls: starting from 0, a curve of 1320 values raises it to
    // 1320, and the next call with that length writes nothing.
    if (!pnWritten || nLightData != 1 || n != nTotalSteps || n == 0 || *pnWritten == n) return 0;
    for (int x : v) {
        ++*pnWritten;
        LightTestDataLog("%d", x);
    }
    return n;
}
