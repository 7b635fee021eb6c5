#pragma once
// The analysis of an IR tube's light curve: one light value per turntable
// step (180 degrees over 1320 steps), measured by the tube test fixture.
// From the curve it finds the noise floor (mean of the 30 smallest values
// below 4096), the maximum (mean of the 5 largest), the beam's centre (mean
// position of the 5 largest and of up to CenterSampleNum further largest
// values), the smallest usable value (a percentage of the maximum) and the
// usable angle left and right of the centre, corrected for the fixture's
// geometry; then it judges the tube against the requirements of its type.
//
// A curve that cannot be judged (no steps, fewer values than steps, fewer
// than 30 values below 4096) gets no verdict: the caller shows one red line.
// No search ever indexes outside the curve, and the angle correction is
// looked up within its 1320 steps whatever the step count.
#include <QString>
#include <QStringList>
#include <vector>

#define LC_DEG_PER_STEP 0.13636364f   // 180 degrees over 1320 steps
#define LC_ANGLE_STEPS 1320
#define LC_NOISE_SAMPLES 30
#define LC_MAX_SAMPLES 5
#define LC_BELOW 4096                 // values at or above this are no noise

// What the analysis needs besides the curve.
struct LIGHTCURVEPARAM {
    int nTotalSteps = LC_ANGLE_STEPS;  // values of a complete curve
    int nLightType = 0;                // 0 receiver tube, 1 emitter tube
    int nCenterSampleNum = 400;
    int nMinValuePercent = 75;
    int nRecvMinValue = 1200, nSendMinValue = 1200;  // amplitude requirements
    int nRecvMinAngle = 14, nSendMinAngle = 14;      // angle requirements (degrees)
};

struct LIGHTCURVERESULT {
    int NoiseValue = 0;
    int NormalValueSampleNum = 0;
    int MaxValue = 0;
    int MinValue = 0;
    int m_nCenterValueStep = 0;
    int nLeftMinValueStep = 0, nLeftMinValue = 0;
    int nRightMinValueStep = 0, nRightMinValue = 0;
    int nLeftSpan = 0, nRightSpan = 0;
    double dLeftAngle = 0, dRightAngle = 0;
};

// The fixture's angle correction of a step: atan(sin t / (19.5 - cos t)) in
// degrees, t = (step - 660) * 180 / 1320 degrees, to four decimals. Steps
// outside 0..1319 take the nearest end.
double LightCurve_AngleError(int nStep);
// Position of the first largest value (-1 for an empty list).
int LightCurve_MaxValuePos(const std::vector<int>& v);
// Position of the first smallest value below 4096 (-1 when there is none).
int LightCurve_MinValuePos(const std::vector<int>& v);
// Raw value to mW/sr.
double LightCurve_ToMwSr(double raw);
// A raw emitter current in mA.
float LightCurve_CurrentMa(int raw);

// 0 and the result when the curve is complete and long enough, else 1.
int LightCurve_Analyse(const std::vector<int>& v, const LIGHTCURVEPARAM& par, LIGHTCURVERESULT* pOut);
// The tube passes: a known light type, the smaller angle at least the angle
// requirement and the smallest usable value at least the amplitude requirement.
bool LightCurve_Passes(const LIGHTCURVERESULT& r, const LIGHTCURVEPARAM& par);
// The report lines (line 8 is the coloured verdict). nPhysicalCenterStep is
// the centre step the fixture reported.
QStringList LightCurve_Report(const LIGHTCURVERESULT& r, const LIGHTCURVEPARAM& par, int nPhysicalCenterStep);
// The red line of a curve that gets no verdict.
QString LightCurve_ShortCurveLine();
// The labels at the ends of the degree axis ("-90", "90" for 1320 steps).
void LightCurve_DegreeAxisEnds(int nTotalSteps, QString* pLeft, QString* pRight);
// The value axis labels for a full scale: raw values 0, 500, .. and their mW/sr (f2).
void LightCurve_ValueAxis(int nFullScale, QStringList* pRaw, QStringList* pMwSr);
// Writes the curve's values to "lighttestdata.txt" once per curve length:
// only when the curve is complete, lightdata is 1 and *pnWritten differs
// from its length; *pnWritten counts the values written. The number written now.
int LightCurve_LogValues(const std::vector<int>& v, int nTotalSteps, int nLightData, int* pnWritten);
