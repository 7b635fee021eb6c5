#pragma once
// The faulty-emitter detail of the multi-IR test: an 800 x 600 dialog that
// lists the fault list of the receiver graph, one line per fault (receiver,
// emitter, side, PCB and position, the stored value), in two columns of 29
// rows under a heading. Closing it (close button or Esc) shows the test
// window again.
#include <QDialog>
#include <QImage>
#include <memory>

class QKeyEvent;

class ErrSendDetailDlg : public QDialog {
    Q_OBJECT
public:
    ErrSendDetailDlg();
    ~ErrSendDetailDlg() override;

    // The image the dialog draws (tests read its rows).
    const QImage* Image() const { return m_pImage.get(); }
    // The rectangle of fault line i (row i, in two columns).
    static QRect RowRect(int i);
    // The text of fault line i of the current fault list ("" when none).
    static QString RowText(int i);

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { SubWindowEscKeyPressEvent(e); }
    // Esc: shows the test window again and closes; other keys: plain handling.
    void SubWindowEscKeyPressEvent(QKeyEvent* e);

private:
    std::unique_ptr<QImage> m_pImage;
};
