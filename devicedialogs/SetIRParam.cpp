/*
 * Shows three sliders filled from the global settings and, on Set, passes them on to the boards,
 * the globals and the configuration file. Moving a slider or pressing Default changes only the
 * page; nothing leaves it before DealWithSet. There the smoothing level is stored in every case,
 * while the other two values reach the globals and the file only after SetIRParamRate_Start has
 * accepted them.
 */
#include "devicedialogs/SetIRParam.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devicedialogs/DialogConfigFile.h"
#include "devices/DeviceRequests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Text numbers for GetLangStr and the status helpers; they have to match the language table.
enum {
    kTextResponse = 201, kTextEquable = 202, kTextSmooth = 203, kTextDefault = 208,
    kTextTitle = 505, kTextSet = 512, kTextRatesSet = 513, kTextRatesRefused = 514,
};

// One value row: label, read-only value field, slider.
QSlider* AddRow(QVBoxLayout* v, QWidget* page, int textId, int lo, int hi, int value, QLineEdit** ppEdit) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(GetLangStr(textId), page);
    // 50 pixels, or the text's width when a language needs more.
    label->setFixedWidth(std::max(50, label->fontMetrics().horizontalAdvance(label->text()) + 4));
    auto* edit = new QLineEdit(page);
    edit->setReadOnly(true);
    edit->setFixedWidth(40);
    auto* slider = new QSlider(Qt::Horizontal, page);
    // The range comes before the value because a new slider only spans 0..99: a stored 200 set
    // first would be cut to 99.
    slider->setRange(lo, hi);
    slider->setValue(value);
    // Taken from the slider, not from the argument, so the field shows the clamped value: a stored
    // smoothing level of 0 appears as 1 in the range 1..5.
    edit->setText(QString::number(slider->value()));
    row->addWidget(label);
    row->addWidget(edit);
    row->addWidget(slider);
    v->addLayout(row);
    v->addStretch();
    *ppEdit = edit;
    return slider;
}
}  // namespace

SetIRParam::SetIRParam(QWidget* parent) : CToolPage<QDialog>(parent) {
    setWindowTitle(GetLangStr(kTextTitle));
    setFixedSize(300, 215);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(9, 6, 9, 0);
    v->setSpacing(2);
    m_pResponseSlider = AddRow(v, this, kTextResponse, 0, 254, g_stCfgIRParam.LMD, &m_pResponseEdit);
    m_pEquableSlider = AddRow(v, this, kTextEquable, 0, 100, g_stCfgIRParam.WDD, &m_pEquableEdit);
    m_pSmoothSlider = AddRow(v, this, kTextSmooth, 1, 5, g_stCfgCommon.PHD, &m_pSmoothEdit);
    // The three labels share the widest one's width, so the rows line up.
    int labelWidth = 50;
    // Must run after the three rows and before the status label exists, since findChildren returns
    // every label of the page and would fix the status label's width too. Widths of 50, 82 and 64
    // make all three 82.
    for (QLabel* l : findChildren<QLabel*>()) labelWidth = std::max(labelWidth, l->width());
    for (QLabel* l : findChildren<QLabel*>()) l->setFixedWidth(labelWidth);
    connect(m_pResponseSlider, &QSlider::valueChanged, this, &SetIRParam::SetResponceLineEditValue);
    connect(m_pEquableSlider, &QSlider::valueChanged, this, &SetIRParam::SetEquableLineEditValue);
    connect(m_pSmoothSlider, &QSlider::valueChanged, this, &SetIRParam::SetSmoothLineEditValue);

    auto* buttons = new QHBoxLayout;
    m_btnDefault = new QPushButton(GetLangStr(kTextDefault), this);
    m_btnSet = new QPushButton(GetLangStr(kTextSet), this);
    m_btnClose = AddCloseButton(this);
    // Push buttons in a dialog are auto-default in Qt, so without this Enter could trigger Default
    // or Set.
    for (QPushButton* b : {m_btnDefault, m_btnSet}) b->setAutoDefault(false);
    connect(m_btnDefault, &QPushButton::clicked, this, &SetIRParam::DealWithDefault);
    connect(m_btnSet, &QPushButton::clicked, this, &SetIRParam::DealWithSet);
    buttons->addWidget(m_btnDefault);
    buttons->addWidget(m_btnSet);
    buttons->addWidget(m_btnClose);
    v->addLayout(buttons);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(bar);
    // A status text in heading size may take two lines.
    m_labStatus->setWordWrap(true);
    m_labStatus->setMinimumHeight(PageStatusHeight(m_labStatus, 2));
    bar->addWidget(m_labStatus, 1);
    v->addWidget(bar);
}

// The value fields are read-only, so data flows one way, from slider to field, and no slot is
// needed for typed text.
void SetIRParam::SetResponceLineEditValue(int value) { m_pResponseEdit->setText(QString::number(value)); }
void SetIRParam::SetEquableLineEditValue(int value) { m_pEquableEdit->setText(QString::number(value)); }
void SetIRParam::SetSmoothLineEditValue(int value) { m_pSmoothEdit->setText(QString::number(value)); }

// Moves the sliders to 0, 0 and 4 and leaves globals, file and boards as they are until Set is
// pressed.
int SetIRParam::DealWithDefault() {
    PageStatusClear(m_labStatus);
    m_pResponseSlider->setValue(0);
    m_pEquableSlider->setValue(0);
    m_pSmoothSlider->setValue(4);
    return 0;
}

int SetIRParam::DealWithSet() {
    const char* fn = "SetIRParam::DealWithSet";
    PageStatusClear(m_labStatus);
    CDialogConfigFile file;
    // Both rates are read once, so the numbers sent, logged and saved are the same.
    const int response = m_pResponseSlider->value();
    const int equable = m_pEquableSlider->value();
    // The smoothing level is touchhub's own: it stands whatever the rates do.
    g_stCfgCommon.PHD = m_pSmoothSlider->value();
    file.Ini().SetValue("COMMON/PHD", g_stCfgCommon.PHD);

    // Comes before the globals and file keys are changed, so a refusal leaves the previous rates
    // in both.
    const int r = SetIRParamRate_Start(response, equable);
    if (r != 0) {
        DebugLog(LOG_GUI, fn, 3, "  SetIRParamRate_Start(%d, %d) refused: %d", response, equable, r);
        // Still needed after a refusal: it writes the smoothing level set above, while the two
        // rate keys have not been touched.
        file.Finish(fn);
        PageStatusError(m_labStatus, kTextRatesRefused);
        return -1;
    }
    // Updated before the file is written, so even if that fails, a page opened later in this run
    // shows the rates that were accepted.
    g_stCfgIRParam.LMD = response;
    g_stCfgIRParam.WDD = equable;
    file.Ini().SetValue("IRPARAM/LMD", response);
    file.Ini().SetValue("IRPARAM/WDD", equable);
    if (!file.Finish(fn)) {
        // The boards got the rates, but the next start would not have them.
        PageStatusError(m_labStatus, kTextFailed);
        return -1;
    }
    DebugLog(LOG_GUI, fn, 6, "  LMD(%d) WDD(%d) PHD(%d) saved", response, equable, g_stCfgCommon.PHD);
    PageStatusOk(m_labStatus, kTextRatesSet);
    return 0;
}
