// The access-point page on Qt's offscreen platform in both modes: the input
// rules in their order, what Set stores (passwords scrambled) and hands to the
// module and the NFC reader, a failed settings write, and the QR code read
// back by zbarimg. Each state is rendered to tests/artifacts/.
#include "ApTestFixture.h"
#include "app/Startup.h"

#include "boardservices/NfcReader.h"
#include "devicedialogs/SetAP.h"
#include "support/FakeAPModule.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <memory>

namespace {
// Expected status text for an error made of a single language text; rules that join several texts
// format the joined string instead.
QString Red(int id) { return FormatErrorText(GetLangStr(id)); }

// Sets the four fields directly, without key handling. A list shorter than four leaves the rest
// empty, because QStringList::value returns an empty string past the end.
void FillLine(ipLine* line, const QStringList& fields) {
    for (int i = 0; i < 4; ++i) line->Fields()[i]->setText(fields.value(i));
}
}  // namespace

class ApPage : public CApWorld {
protected:
    // The constructor takes no mode, so g_stCfgAP.showmenu has to be set before the page is made.
    // The page-open flag is raised here so that a test can see closing the page lower it again.
    // The caller owns the page, which goes away with the returned pointer.
    std::unique_ptr<SetAP> Open(int mode) {
        g_stCfgAP.showmenu = mode;
        auto p = std::make_unique<SetAP>();
        g_gui_bPageOpen = 1;
        p->show();
        QApplication::processEvents();
        return p;
    }
    // A mode-2 form that passes every rule.
    void FillValid(SetAP* p) {
        // Enabled first because a disabled widget takes neither focus nor typed keys, and the
        // typing test builds on this form.
        p->iplineEdit->setEnabled(true);
        p->iplineEdit->setText("192.168.8.20");
        p->lineEditSSID->setText("classroom7");
        p->lineEditPwd->setText("abc12345");
        p->ndefEdit->setText("join-me");
    }
};

// Rows may break several rules at once; the expected text is that of the first one checked. The
// last row leaves every field empty and still expects the address message, which fixes the address
// rule ahead of the SSID rule.
TEST_F(ApPage, InputRulesInTheirOrder) {
    const QString fill = GetLangStr(599);
    const QString tooLong = GetLangStr(2251);
    // The limit counts UTF-8 bytes, not characters: these 11 characters are refused at 33 bytes,
    // while left(10) gives 10 x 3 = 30 bytes and passes.
    const QString ssid33 = QString::fromUtf8("日本語日本語日本語日本");  // 11 x 3 = 33 bytes
    struct CASE {
        const char* name;
        int mode;
        QStringList ip;
        QString ssid, pwd, ndef, ssid5G;
        QString expect;  // the red text, or empty when the form passes
    } cases[] = {
        {"empty line", 2, {"", "", "", ""}, "a", "b", "n", "", GetLangStr(640) + fill},
        {"zero line", 2, {"0", "0", "0", "0"}, "a", "b", "n", "", GetLangStr(640) + fill},
        {"half line", 2, {"192", "168", "", ""}, "a", "b", "n", "", GetLangStr(640) + fill},
        {"no ssid", 2, {"10", "0", "0", "5"}, "", "b", "n", "", GetLangStr(712) + fill},
        {"no password", 2, {"10", "0", "0", "5"}, "ab", "", "n", "", GetLangStr(711) + fill},
        {"short password, mode 2", 2, {"10", "0", "0", "5"}, "ab", "123456", "n", "", ""},
        {"no ndef, mode 2", 2, {"10", "0", "0", "5"}, "ab", "123456", "", "", "NDEF" + fill},
        {"utf-8 ssid of 33 bytes", 2, {"10", "0", "0", "5"}, ssid33, "pw", "n", "", GetLangStr(712) + tooLong},
        {"ndef of 33 bytes", 2, {"10", "0", "0", "5"}, "ab", "pw", QString(33, 'n'), "", "NDEF" + tooLong},
        {"5 GHz ssid of 33 bytes", 2, {"10", "0", "0", "5"}, "ab", "pw", "n", ssid33, GetLangStr(712) + " (5G)" + tooLong},
        {"utf-8 ssid of 30 bytes", 2, {"10", "0", "0", "5"}, ssid33.left(10), "pw", "n", "", ""},
        {"short password, mode 1", 1, {"10", "0", "0", "5"}, "ab", "123456", "n", "", GetLangStr(719)},
        {"ip before ssid", 1, {"", "", "", ""}, "", "", "", "", GetLangStr(640) + fill},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each row, so no text or status is carried over from the row before.
        auto p = Open(c.mode);
        p->iplineEdit->setEnabled(true);
        FillLine(p->iplineEdit, c.ip);
        // The fields' own limits are loosened so that the row's text reaches CheckInput whole.
        // QLineEdit cuts setText at its maximum length, and that length counts characters, so it
        // could not stand in for the byte rule.
        p->lineEditSSID->setValidator(nullptr);
        p->lineEditSSID_5G->setValidator(nullptr);
        p->lineEditSSID->setMaxLength(64);
        p->lineEditSSID_5G->setMaxLength(64);
        p->lineEditSSID->setText(c.ssid);
        p->lineEditPwd->setText(c.pwd);
        p->ndefEdit->setText(c.ndef);
        p->lineEditSSID_5G->setText(c.ssid5G);
        // Opening the page can already write a status, for instance when the module can't be read.
        // Without this clear, a passing row could not show that CheckInput left the label empty.
        p->labelStatus->clear();
        const int r = p->CheckInput();
        if (c.expect.isEmpty()) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(p->labelStatus->text().isEmpty());
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(p->labelStatus->text(), FormatErrorText(c.expect));
        }
    }
}

// Follows one record the whole way: from the form through Set into the settings file and
// g_stAPInfo, then back from the file through the startup loader.
TEST_F(ApPage, ModeTwoSetStoresScrambledPasswordsAndHandsTheRecordOver) {
    auto p = Open(2);
    // isHidden reports the widget's own hidden state. isVisible would also be false for a widget
    // that merely sits on a stack page not shown at the moment, so it would prove less here.
    EXPECT_TRUE(p->apIpEdit->isHidden());
    EXPECT_TRUE(p->ndefEdit->isHidden());
    EXPECT_FALSE(p->pushButton_5G->isVisible());
    EXPECT_EQ(p->stackedWidget->currentIndex(), 3);
    // the adapter's address is the local address, and the line is not editable
    EXPECT_EQ(p->iplineEdit->text(), "127.0.0.1");
    SaveArtifact(p.get(), "ap_mode2_page3.png");
    p->pushButton_ip->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 0);
    SaveArtifact(p.get(), "ap_mode2_page0.png");
    p->stackedWidget->setCurrentIndex(2);  // no button leads there in mode 2
    SaveArtifact(p.get(), "ap_mode2_page2.png");
    p->pushButton_wifi->click();

    // no reader: the first poll reports the hand-over failed
    p->SlotSetToNFCStatus();
    // The slot is called by hand, so the outcome of a poll is checked without waiting for the
    // timer.
    EXPECT_EQ(p->labelStatus->text(), FormatErrorText(GetLangStr(744) + GetLangStr(546)));
    EXPECT_FALSE(p->NfcTimer()->isActive());

    FillValid(p.get());
    p->lineEditPwd->setText("123456");  // short passwords pass in mode 2
    p->lineEditSSID_5G->setText("room5G");
    p->lineEditPwd_5G->setText("fivepw55");
    p->setBtn->click();
    EXPECT_EQ(Value("AP/IP"), "192.168.8.20");
    EXPECT_EQ(Value("AP/ssid"), "classroom7");
    EXPECT_EQ(Value("AP/ssid_5G"), "room5G");
    EXPECT_EQ(Value("AP/ndef"), "join-me");
    // Three checks belong together: an empty value would pass the test for clear text, and a value
    // that is merely different could be unusable. Descrambling must give back exactly what was
    // typed.
    for (const auto& pw : {std::make_pair("AP/pwd", "123456"), std::make_pair("AP/pwd_5G", "fivepw55")}) {
        const QString stored = Value(pw.first);
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(pw.second)) << "a password in clear in the settings file";
        char back[300];
        DescrambleCfgPassword(stored.toUtf8().constData(), back, sizeof(back));
        EXPECT_STREQ(back, pw.second);
    }
    EXPECT_STREQ(g_stAPInfo.IP, "192.168.8.20");
    EXPECT_STREQ(g_stAPInfo.ssid, "classroom7");
    // The record in memory holds the password in clear; the scrambled form is for the file.
    EXPECT_STREQ(g_stAPInfo.pwd, "123456");
    EXPECT_STREQ(g_stAPInfo.ndef, "join-me");
    EXPECT_STREQ(g_stAPInfo.apip, "");  // the hidden module line ("Zero") never reaches the record
    EXPECT_TRUE(p->NfcTimer()->isActive());
    p->SlotSetToNFCStatus();
    EXPECT_EQ(p->labelStatus->text(), FormatErrorText(GetLangStr(744) + GetLangStr(546)));
    // the values read back at the next start are the new ones
    memset(&g_stAPInfo, 0, sizeof(g_stAPInfo));
    {
        // Open set the mode in memory only, so it is written to the file before the reload. The
        // inner scope ends the CIniFile object before the loader opens the same file.
        CIniFile ini(ConfigFile());
        ini.SetValue("AP/showmenu", 2);
        ASSERT_TRUE(ini.Sync());
    }
    // The record was zeroed above, so the values checked next can come only from the file, with
    // the password descrambled on the way.
    ASSERT_EQ(Startup_LoadSettings(), 0);
    EXPECT_STREQ(g_stAPInfo.ssid, "classroom7");
    EXPECT_STREQ(g_stAPInfo.pwd, "123456");
}

// Set is stopped at two different points, first by an input rule and then by the write itself.
// Comparing the whole file text also catches a stray key that a check of single values would miss.
TEST_F(ApPage, RefusedInputAndFailedWriteStoreNothing) {
    auto p = Open(2);
    const QString before = ReadTextFile(ConfigFile());
    p->iplineEdit->setEnabled(true);
    FillLine(p->iplineEdit, {"192", "168", "", ""});
    p->lineEditSSID->setText("classroom7");
    p->lineEditPwd->setText("abc12345");
    p->ndefEdit->setText("n");
    p->setBtn->click();
    EXPECT_EQ(p->labelStatus->text(), FormatErrorText(GetLangStr(640) + GetLangStr(599)));
    EXPECT_EQ(ReadTextFile(ConfigFile()), before);

    // The form is now valid, so the click gets past the input rules and the write is the one thing
    // left to fail.
    FillValid(p.get());
    // The fault is static, so it reaches the CIniFile object the page makes for itself. Returning
    // true for each path makes every write fail until TearDown removes the hook.
    CIniFile::SetWriteFault([](const QString&) { return true; });
    p->setBtn->click();
    EXPECT_EQ(p->labelStatus->text(), Red(2252));
    EXPECT_EQ(ReadTextFile(ConfigFile()), before);
    // SetUp zeroed the record, so a filled SSID would mean the page handed it over before knowing
    // that the write had worked.
    EXPECT_STREQ(g_stAPInfo.ssid, "") << "a record that could not be stored is not handed over";
    SaveArtifact(p.get(), "ap_mode2_write_failed.png");
}

TEST_F(ApPage, TheLocalAddressIsTypedFieldByField) {
    // Mode 2: the local address line is the shared address editor; typed key
    // by key it moves on after "192" and "168" by itself and after "8" on the
    // full stop, and Set stores what was typed.
    auto p = Open(2);
    FillValid(p.get());
    // Brings stack page 0 to the front before one of the address fields is given the focus.
    p->pushButton_ip->click();
    // FillValid has already put an address here; left in place, it would mix with the typed
    // digits.
    for (IPInputEdit* f : p->iplineEdit->Fields()) f->clear();
    p->iplineEdit->Fields()[0]->setFocus(Qt::OtherFocusReason);
    for (const char c : std::string("192.168.8.20")) {
        // The focus is looked up again for each key, since keyClick sends to the widget it is
        // given and the editor moves on by itself. After "192" the focus is in the second field,
        // so the full stop arrives there while it is still empty and must not skip it, or "168"
        // would land in the third.
        QWidget* focus = p->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, c);
    }
    EXPECT_EQ(p->iplineEdit->text(), "192.168.8.20");
    EXPECT_EQ(p->focusWidget(), p->iplineEdit->Fields()[3]);
    p->setBtn->click();
    EXPECT_EQ(Value("AP/IP"), "192.168.8.20");
    EXPECT_STREQ(g_stAPInfo.IP, "192.168.8.20");
}

// Runs mode 1 against a fake module: the page reads its values on opening, refuses a short
// password without sending anything, then sends the changes and shows the progress.
TEST_F(ApPage, ModeOneReadsAppliesAndTestsTheModule) {
    CFakeAPModule module;
    module.SetValue(2, "classroom-7");
    module.SetValue(3, "s3cretpw9");
    module.SetValue(4, "classroom-7-5G");
    module.SetValue(5, "fiveG5pw");
    // The port and the module's values must be in place before Open, because the page reads the
    // module while it opens. The NDEF text comes from the record, not from the module.
    AP_SetModulePort(module.Port());
    snprintf(g_stAPInfo.ndef, sizeof(g_stAPInfo.ndef), "%s", "hello");

    auto p = Open(1);
    EXPECT_EQ(p->lineEditSSID->text(), "classroom-7");
    EXPECT_EQ(p->lineEditPwd->text(), "s3cretpw9");
    EXPECT_EQ(p->lineEditSSID_5G->text(), "classroom-7-5G");
    // Both lines show the same address for different reasons: the module's is the gateway in the
    // fixture's route table, the local one is the address of "lo".
    EXPECT_EQ(p->apIpEdit->text(), "127.0.0.1");
    EXPECT_EQ(p->iplineEdit->text(), "127.0.0.1");
    EXPECT_EQ(p->ndefEdit->text(), "hello");
    EXPECT_FALSE(p->apIpEdit->isHidden());
    EXPECT_TRUE(p->pushButton_5G->isVisible());
    SaveArtifact(p.get(), "ap_mode1_page3.png");
    p->pushButton_5G->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 2);
    SaveArtifact(p.get(), "ap_mode1_page2.png");
    p->pushButton_ip->click();
    SaveArtifact(p.get(), "ap_mode1_page0.png");
    p->markButton->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 1);
    SaveArtifact(p.get(), "ap_mode1_page1_qr.png");
    p->pushButton_wifi->click();

    // a 6-character password is refused in mode 1 and the box is shown on leaving the field
    p->lineEditPwd->setText("abc123");
    // setText does not emit editingFinished, so the slot is called directly.
    p->on_lineEditPwd_editingFinished();
    // value(0) gives an empty string if no box was shown, so the check fails instead of reading
    // past the end of the list.
    EXPECT_EQ(prompt.m_lTexts.value(0), GetLangStr(719));
    // Opening the page has already exchanged frames, so the count is taken just before the click;
    // an unchanged count afterwards shows that the refused form sent nothing.
    const size_t framesBefore = module.Frames().size();
    p->setBtn->click();
    EXPECT_EQ(p->labelStatus->text(), Red(719));
    EXPECT_EQ(module.Frames().size(), framesBefore);

    p->lineEditPwd->setText("newpass99");
    p->lineEditSSID->setText("room-8");
    p->setBtn->click();
    // the module got the changed SSID and password and the execute frame; the
    // execute frame has no answer, so the module may take it after the click returned
    auto has = [](const std::vector<BYTES>& frames, int index, const char* text) {
        for (const BYTES& f : frames) {
            // The size is tested first, which keeps f[2] and f[3] in range. The index is in byte 3
            // and the text runs from byte 4 to its first zero byte, so 41 - 4 = 37 bytes hold the
            // text with its terminator.
            if (f.size() != 41 || f[2] != 0x03 || f[3] != index) continue;
            if (std::string(reinterpret_cast<const char*>(f.data() + 4)) == text) return true;
        }
        return false;
    };
    // The result is not looked at: if the wait runs out, the check for the same frame below fails.
    // The frames are copied after the wait, so the execute frame is among them when it came.
    module.WaitFrames([&](const std::vector<BYTES>& v) { return has(v, 1, "internet.sh"); }, 10000);
    const std::vector<BYTES> frames = module.Frames();
    EXPECT_TRUE(has(frames, 2, "room-8"));
    EXPECT_TRUE(has(frames, 3, "newpass99"));
    EXPECT_TRUE(has(frames, 1, "internet.sh"));
    EXPECT_FALSE(has(frames, 3, "abc123")) << "a refused password reached the module";
    EXPECT_EQ(Value("AP/ndef"), "hello");
    EXPECT_TRUE(Value("AP/ssid").isEmpty()) << "mode 1 keeps the module's values out of the file";
    EXPECT_STREQ(g_stAPInfo.ssid, "room-8");
    EXPECT_STREQ(g_stAPInfo.apip, "127.0.0.1");
    EXPECT_EQ(p->labelStatus->text(), FormatOkText(GetLangStr(720)));
    EXPECT_TRUE(p->ProgressTimer()->isActive());
    EXPECT_FALSE(p->markButton->isEnabled());
    EXPECT_FALSE(p->progressBar->isHidden());
    // Each tick adds 2, so 25 ticks make 50. Calling the slot directly spares the test the real
    // waiting time.
    for (int i = 0; i < 25; ++i) p->slotUpdateProgressBarTimeout();
    EXPECT_EQ(p->progressBar->value(), 50);
    SaveArtifact(p.get(), "ap_mode1_applying.png");
    // Another 25 ticks bring the bar to 100, which stops the timer, hides the bar and gives the QR
    // button back.
    for (int i = 0; i < 25; ++i) p->slotUpdateProgressBarTimeout();
    EXPECT_FALSE(p->ProgressTimer()->isActive());
    EXPECT_TRUE(p->progressBar->isHidden());
    EXPECT_TRUE(p->markButton->isEnabled());
    EXPECT_EQ(p->labelStatus->text(), FormatOkText(GetLangStr(710) + ": " + GetLangStr(591)));
    // The check above builds its expected text from the same language ids as the page; this
    // literal also pins down what those ids say.
    EXPECT_TRUE(p->labelStatus->text().contains("Wi-Fi access point: The operation succeeded."))
        << p->labelStatus->text().toStdString();
}

TEST_F(ApPage, ModeOneWithoutModuleShowsTheReadFailure) {
    AP_SetModulePort(1);  // nothing listens there
    auto p = Open(1);
    // The read failure is three language texts joined first and formatted once as a whole.
    EXPECT_EQ(p->labelStatus->text(), FormatErrorText(GetLangStr(717) + GetLangStr(652) + GetLangStr(611)));
    EXPECT_TRUE(p->lineEditSSID->text().isEmpty());
}

TEST_F(ApPage, QrCodeScansToTheText) {
    // GTEST_SKIP leaves the test at once, so the empty-text check at the end is not run either
    // when zbarimg is absent.
    if (!HaveZbar()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    auto p = Open(2);
    struct { const char* file; QString text; } cases[] = {
        {"ap_qr_3parts.png", "classroom7;abc12345;192.168.8.20"},
        {"ap_qr_5parts.png", "classroom7;abc12345;192.168.8.20;classroom7-5G;five5GHzpw"},
        {"ap_qr_utf8.png", QString::fromUtf8("教室七号;abc12345;10.0.0.2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        p->ShowQrCode(c.text);
        // The picture keeps this size whether the text has three parts or five.
        EXPECT_EQ(p->QrImage().size(), QSize(160, 155));
        const QString png = env.Root() + "/" + c.file;
        // The label is grabbed, not QrImage, so the scan covers the code as the user sees it,
        // including how the label draws it.
        ASSERT_TRUE(p->showPicLabel->grab().save(png));
        EXPECT_EQ(Decode(png), c.text);
    }
    // an empty text: the 64 x 64 white image, no code kept
    p->ShowQrCode(QString());
    EXPECT_TRUE(p->QrImage().isNull());
    const QImage blank = p->showPicLabel->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(blank.size(), QSize(64, 64));
    // Opposite corners of the 64 x 64 image, with 63 as the last index; both must be opaque white.
    EXPECT_EQ(blank.pixel(0, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(blank.pixel(63, 63), qRgba(255, 255, 255, 255));
}

TEST_F(ApPage, QrButtonEncodesThreeOrFiveParts) {
    auto p = Open(2);
    FillValid(p.get());
    EXPECT_EQ(p->QrText(), "classroom7;abc12345;192.168.8.20");
    p->lineEditSSID_5G->setText("room5G");
    p->lineEditPwd_5G->setText("pw5");
    EXPECT_EQ(p->QrText(), "classroom7;abc12345;192.168.8.20;room5G;pw5");
    // The 5 GHz password "pw5" stays in its field. The scan below still expects three parts, so a
    // password without its SSID adds nothing to the code.
    p->lineEditSSID_5G->clear();
    p->markButton->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 1);
    EXPECT_EQ(p->QrImage().size(), QSize(160, 155));
    SaveArtifact(p.get(), "ap_mode2_page1_qr.png");
    // Only the scan depends on zbarimg; the page and size checks around it run without it.
    if (HaveZbar()) {
        const QString png = env.Root() + "/button.png";
        ASSERT_TRUE(p->showPicLabel->grab().save(png));
        EXPECT_EQ(Decode(png), "classroom7;abc12345;192.168.8.20");
    }
    p->returnButton->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 3);
    // a refused form shows no code
    p->lineEditSSID->clear();
    p->markButton->click();
    EXPECT_EQ(p->stackedWidget->currentIndex(), 3);
    EXPECT_EQ(p->labelStatus->text(), FormatErrorText(GetLangStr(712) + GetLangStr(599)));
}

TEST_F(ApPage, KeysEscClosesReturnInPasswordDoesNothing) {
    auto p = Open(2);
    // The form would pass every rule, so if Return pressed Set, the file would change and the
    // comparison below would show it.
    FillValid(p.get());
    const QString before = ReadTextFile(ConfigFile());
    p->lineEditPwd->setFocus();
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(p->lineEditPwd, &ret);
    // Return is also sent to the page itself, because the field may consume the first event. A new
    // event is used since a sent one keeps its accepted state.
    QKeyEvent pageRet(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(p.get(), &pageRet);
    QApplication::processEvents();
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(ReadTextFile(ConfigFile()), before);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(p.get(), &esc);
    EXPECT_FALSE(p->isVisible());
    // Open raised this flag, so the 0 shows that the page lowered it on closing.
    EXPECT_EQ(g_gui_bPageOpen, 0);
    // Cancel closes through the same path
    g_gui_bPageOpen = 1;
    // Closing hid the page without deleting it; the unique_ptr still owns it, so the same object
    // can be shown again.
    p->show();
    p->pushButtonCancel->click();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 0);
}
