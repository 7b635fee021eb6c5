#pragma once
// The dongle signal test: a bar graph of the signal level the RF dongle
// measures on each of its 16 radio channels (0..255), the channel it uses
// drawn green with a triangle under it. The dongle manager's detection thread
// keeps the latest 17 bytes (byte 0 the channel in use, 1..16, or 0; bytes
// 1..16 the levels); the graph copies them under the manager's lock every
// 500 ms. Opened from the wireless binding dialog, which hides itself for the
// time of the test and comes back when the test window closes.
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

// The copy the graph draws from (taken at the start of every repaint; the
// channel in use goes to g_gui_nDongleCurIndex of devices/VXOWireless.h).
extern unsigned char g_gui_acDongleSignalValue[16];

class WirelessImgWidget : public QWidget {
    Q_OBJECT
public:
    explicit WirelessImgWidget(QWidget* parent = nullptr);
    QTimer* Timer() const { return m_pTimer; }

public slots:
    void UpdateImg() { update(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Init();
    void DrawLabels(QPainter& p);
    QImage m_Image;
    QTimer* m_pTimer = nullptr;
};

class DongleSignalTest : public QDialog {
    Q_OBJECT
public:
    DongleSignalTest();
    // The binding dialog shown again when the test window closes.
    void SetBindingDialog(QWidget* p) { m_pBinding = p; }

    WirelessImgWidget* m_pGraph;
    QPushButton* m_btnClose;
    QPushButton* m_btnRefresh;
    QStatusBar* m_statusBar;
    QLabel* m_labStatus;
    QTimer* m_startTimer;
    QTimer* m_buttonTimer;

public slots:
    void DealWithRefresh();
    void StartTest();
    void ButtonStatusCtrl();
    void SetStatusLabelText(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowBinding();
    QPointer<QWidget> m_pBinding;
};
