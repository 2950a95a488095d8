#include "base/uConfig.h"
#include "support/ClipFixture.h"
#include "ui/uClip.h"
#include "ui/uLog.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// A minute of 44.1 kHz stereo from 14:00:00 and ten seconds of 8 kHz mono from 15:00:00.
class ClipDialog : public testing::Test, public TClipFixture {
protected:
    void SetUp() override {
        Config = std::make_unique<TConfig>(Dir.path());
        Config->SetRootFolder(Dir.path());
        AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:01:00.000+01:00"),
                     44100, 2);
        AddRecording(At("2026-03-05T15:00:00.000+01:00"), At("2026-03-05T15:00:10.000+01:00"), 8000,
                     1);
        Out = Dir.filePath("uit");
        ASSERT_TRUE(QDir().mkpath(Out));
    }
    // Starts writing and waits until it ended; whether it succeeded.
    static bool Write(TfrmClip& Dialog) {
        QSignalSpy Ended(&Dialog, &TfrmClip::WritingEnded);
        Dialog.findChild<QPushButton*>("btnStart")->click();
        if (!Dialog.IsWriting())
            return false;
        EXPECT_TRUE(Ended.wait(30000));
        return !Ended.isEmpty() && Ended.first().first().toBool();
    }
    void TearDown() override { Config.reset(); }
    static QString Status(TfrmClip& Dialog) {
        return Dialog.findChild<QLabel*>("lblStatus")->text();
    }
    QString Out;
};

// The log window opens the dialog on the current recording: Van at its exact start, Tot a
// minute on, or the recording's end when that comes first.
TEST_F(ClipDialog, OpensOnTheCurrentRecording) {
    TfrmLog Window(&Data, Dir.path());
    QTableView* Grid = Window.findChild<QTableView*>("grd");
    struct TCase {
        int Row; // newest first
        const char* From;
        const char* To;
    };
    for (const TCase& Case :
         {TCase{1, "2026-03-05T14:00:00.000+01:00", "2026-03-05T14:01:00.000+01:00"},
          TCase{0, "2026-03-05T15:00:00.000+01:00", "2026-03-05T15:00:10.000+01:00"}}) {
        Grid->setCurrentIndex(Grid->model()->index(Case.Row, 0));
        QDateTime ShownFrom, ShownTo;
        QTimer::singleShot(0, [&] {
            auto* Dialog = qobject_cast<TfrmClip*>(QApplication::activeModalWidget());
            ASSERT_TRUE(Dialog);
            ShownFrom = Dialog->findChild<QDateTimeEdit*>("dteFrom")->dateTime();
            ShownTo = Dialog->findChild<QDateTimeEdit*>("dteTo")->dateTime();
            Dialog->reject();
        });
        Window.findChild<QPushButton*>("btnClip")->click();
        EXPECT_EQ(ShownFrom, At(Case.From));
        EXPECT_EQ(ShownTo, At(Case.To));
    }
}

// The clip is written on a thread of its own: the window stays responsive, the bar runs to
// the end and the status names the file; the format choice sets the file's extension.
TEST_F(ClipDialog, WritesTheClipBesideItsManifest) {
    TfrmClip Dialog(&Data, At("2026-03-05T14:00:50.000+01:00"), QDateTime());
    Dialog.SetTarget(Out + "/stuk.wav");
    Dialog.findChild<QComboBox*>("cmbFormat")->setCurrentText("FLAC");
    EXPECT_EQ(Dialog.findChild<QLineEdit*>("edtFile")->text(), Out + "/stuk.flac");
    EXPECT_TRUE(Write(Dialog)) << Status(Dialog).toStdString();
    EXPECT_EQ(Leftovers(Out), (QStringList{"stuk.flac", "stuk.flac.manifest.json"}));
    EXPECT_EQ(Dialog.findChild<QProgressBar*>("prgClip")->value(), 1000);
    EXPECT_TRUE(Status(Dialog).contains("stuk.flac")) << Status(Dialog).toStdString();
    EXPECT_TRUE(Dialog.findChild<QPushButton*>("btnStart")->isEnabled());
}

// Annuleren stops the writing and removes what was written; an error shows in the window.
TEST_F(ClipDialog, CancelRemovesThePartialFileAndErrorsShowInDutch) {
    TfrmClip Dialog(&Data, At("2026-03-05T14:00:00.000+01:00"), QDateTime());
    Dialog.findChild<QDateTimeEdit*>("dteTo")->setDateTime(At("2026-03-05T15:00:10.000+01:00"));
    Dialog.SetTarget(Out + "/lang.mp3");
    QSignalSpy Ended(&Dialog, &TfrmClip::WritingEnded);
    Dialog.findChild<QPushButton*>("btnStart")->click();
    ASSERT_TRUE(Dialog.IsWriting());
    EXPECT_FALSE(Dialog.findChild<QPushButton*>("btnStart")->isEnabled());
    Dialog.findChild<QPushButton*>("btnCancel")->click();
    ASSERT_TRUE(Ended.wait(30000));
    EXPECT_FALSE(Ended.first().first().toBool());
    EXPECT_TRUE(Status(Dialog).contains("geannuleerd")) << Status(Dialog).toStdString();
    EXPECT_EQ(Leftovers(Out), QStringList());

    Dialog.findChild<QDateTimeEdit*>("dteFrom")->setDateTime(At("2026-03-05T16:00:00.000+01:00"));
    Dialog.findChild<QDateTimeEdit*>("dteTo")->setDateTime(At("2026-03-05T16:01:00.000+01:00"));
    EXPECT_FALSE(Write(Dialog));
    EXPECT_TRUE(Status(Dialog).startsWith("Er is geen opname")) << Status(Dialog).toStdString();
    EXPECT_EQ(Leftovers(Out), QStringList());
}

} // namespace
