#include "WindowRun.h"
#include "base/uConfig.h"
#include "control/recording/RecordingController.h"
#include "data/uData.h"
#include "support/AudioCheck.h"
#include "support/PulseTestServer.h"
#include "support/SqlHelpers.h"
#include "ui/uMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Settings and a database in Dir that record every hour with PresetId from Device.
void SetUpProgram(const QTemporaryDir& Dir, int Device, int32_t PresetId) {
    Config = std::make_unique<TConfig>(Dir.path());
    Config->SetRootFolder(Dir.path() + "/Opnames");
    Config->SetDatabasePath(Dir.path() + "/Vantor2026.sqlite");
    Config->SetRecordDevice(Device);
    TLogData Data(Config->DatabasePath());
    for (int Day = 1; Day <= 7; ++Day)
        for (int Hour = 0; Hour < 24; ++Hour)
            Data.SetSchedulePreset(Day, Hour, PresetId);
}

// Sets an alert command that appends "<event> <kind>" to a file in Dir; returns a reader of
// the lines told so far.
std::function<QStringList()> TellAlertsIn(const QTemporaryDir& Dir) {
    const QString Script = Dir.filePath("alarm.sh");
    const QString Told = Dir.filePath("alarm.txt");
    QFile F(Script);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("#!/bin/sh\necho \"$VANTOR_EVENT $VANTOR_KIND\" >> \"$1\"\n");
    F.close();
    F.setPermissions(F.permissions() | QFileDevice::ExeOwner);
    TAlarmSettings Alarm;
    Alarm.Command = Script + " " + Told;
    Config->SetAlarm(Alarm);
    return [Told] {
        QFile Lines(Told);
        return Lines.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(Lines.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    };
}

// Real time, but from 13:20 local, so that no hour boundary falls in the test.
TClock RealTimeFrom1320(const QElapsedTimer& Running) {
    const QDateTime Base(QDate(2026, 3, 5), QTime(13, 20));
    return [&Running, Base] { return Base.addMSecs(Running.elapsed()); };
}

// The real sound server dies during a recording and comes back ten seconds later. The window
// completes and logs the first file, keeps its clock running meanwhile, and starts the next
// number in the same hour once the server answers; both files hold the 1 kHz tone.
TEST(ServerLoss, TheWindowRecordsOnUnderTheNextNumberWhenTheServerIsBack) {
    QTemporaryDir Dir;
    SetUpProgram(Dir, SineDevice(), 1); // "MP3 128 Kbit Stereo"
    const auto Told = TellAlertsIn(Dir);
    QElapsedTimer Running;
    Running.start();
    const TClock Clock = RealTimeFrom1320(Running);

    auto Run = std::make_unique<TWindowRun>(Clock);
    TfrmMain* Form = &Run->Main;
    TRecordingController& Controller = Form->Controller();
    auto* lblTime = Form->findChild<QLabel*>("lblTime");
    ASSERT_NE(lblTime, nullptr);
    ASSERT_TRUE(Controller.IsRecording());
    QTest::qWait(2500);

    // While the server is away the clock label changes at least every second.
    KillPulseServer();
    QElapsedTimer SinceChange;
    SinceChange.start();
    qint64 LongestStill = 0;
    QString Shown = lblTime->text();
    QElapsedTimer Away;
    Away.start();
    while (Away.elapsed() < 10000) {
        QTest::qWait(20);
        if (lblTime->text() != Shown) {
            LongestStill = std::max(LongestStill, SinceChange.restart());
            Shown = lblTime->text();
        }
    }
    EXPECT_LT(LongestStill, 1500);
    EXPECT_FALSE(Controller.IsRecording());
    EXPECT_TRUE(Controller.RetryPending());
    EXPECT_TRUE(Controller.Status().InfoText.startsWith("Apparaat weggevallen om 13:20:0"))
        << Controller.Status().InfoText.toStdString();
    EXPECT_FALSE(Controller.Status().TroubleText.isEmpty());

    ASSERT_TRUE(StartPulseServer());
    QElapsedTimer Back;
    Back.start();
    while (!Controller.IsRecording() && Back.elapsed() < 15000)
        QTest::qWait(50);
    ASSERT_TRUE(Controller.IsRecording());
    EXPECT_EQ(Controller.Status().TroubleText, "");
    QTest::qWait(3000);
    // The alert command ran when the capture was lost and when it was back.
    EXPECT_EQ(Told(), (QStringList{"begin capture", "end capture"}));
    Run.reset();

    TLogData Data(Config->DatabasePath());
    const QList<QStringList> Rows = SqlRows(
        Data.Connection(), "SELECT rec_number, filepath, duration_sec FROM recordings ORDER BY id");
    ASSERT_EQ(Rows.size(), 2);
    EXPECT_EQ(Rows[0][0], "1");
    EXPECT_EQ(Rows[1][0], "2");
    for (const QStringList& Row : Rows) {
        const auto Audio = DecodeAudioFile(Row[1].toStdString());
        ASSERT_TRUE(Audio) << Row[1].toStdString();
        EXPECT_GT(Audio->Seconds(), 1.0) << Row[1].toStdString();
        EXPECT_NEAR(DominantFrequency(*Audio), 1000, 25) << Row[1].toStdString();
        // The logged length runs to the tick that saw the end, a moment after the audio.
        EXPECT_NEAR(Row[2].toInt(), Audio->Seconds(), 2) << Row[1].toStdString();
    }
    Config.reset();
}

// The real sound server hangs (SIGSTOP) during a recording. Within 4 s the trouble shows,
// within 11 s the recording is stopped and logged, the clock ticks on meanwhile without a
// tick held up by the hung server, and after SIGCONT the hour goes on under the next number.
TEST(ServerLoss, AHungServerIsTroubleThenALostCaptureAndTheTickNeverWaitsForIt) {
    TPacedTone Tone;
    ASSERT_TRUE(Tone.Running());
    QTest::qWait(2000);
    const int Monitor = MonitorDevice();
    ASSERT_GE(Monitor, 0);
    QTemporaryDir Dir;
    SetUpProgram(Dir, Monitor, 2); // "WAV 44 kHz Stereo"
    const auto Told = TellAlertsIn(Dir);
    QElapsedTimer Running;
    Running.start();
    const TClock Clock = RealTimeFrom1320(Running);
    auto Run = std::make_unique<TWindowRun>(Clock);
    TfrmMain* Form = &Run->Main;
    TRecordingController& Controller = Form->Controller();
    ASSERT_TRUE(Controller.IsRecording());
    QElapsedTimer SinceTick;
    qint64 LongestGap = 0;
    QObject::connect(&Controller, &TRecordingController::ClockChanged,
                     [&] { LongestGap = std::max(LongestGap, SinceTick.restart()); });
    QTest::qWait(2000);

    {
        THungPulseServer Hung;
        ASSERT_TRUE(Hung.Hung());
        SinceTick.start();
        LongestGap = 0;
        QElapsedTimer Stalled;
        Stalled.start();
        qint64 TroubleAt = -1;
        qint64 StoppedAt = -1;
        while (Stalled.elapsed() < 20000) {
            QTest::qWait(20);
            if (TroubleAt < 0 && !Controller.Status().TroubleText.isEmpty())
                TroubleAt = Stalled.elapsed();
            if (StoppedAt < 0 && !Controller.IsRecording())
                StoppedAt = Stalled.elapsed();
        }
        EXPECT_GE(TroubleAt, 0);
        EXPECT_LT(TroubleAt, 4000);
        EXPECT_GE(StoppedAt, 0);
        EXPECT_LT(StoppedAt, 11000);
        // The tick comes every 250 ms; none was held up more than 300 ms on top.
        EXPECT_LT(LongestGap, 550);
        EXPECT_TRUE(Controller.RetryPending());
    }
    QElapsedTimer Back;
    Back.start();
    while (!Controller.IsRecording() && Back.elapsed() < 6000)
        QTest::qWait(50);
    EXPECT_TRUE(Controller.IsRecording());
    QTest::qWait(1000);
    // The alert command ran for the stall, then for the capture given up as lost.
    EXPECT_EQ(Told(),
              (QStringList{"begin stalled", "end stalled", "begin capture", "end capture"}));
    Run.reset();

    TLogData Data(Config->DatabasePath());
    const QList<QStringList> Rows =
        SqlRows(Data.Connection(), "SELECT rec_number, duration_sec FROM recordings ORDER BY id");
    ASSERT_EQ(Rows.size(), 2);
    EXPECT_EQ(Rows[0][0], "1");
    EXPECT_NE(Rows[0][1], "0");
    EXPECT_EQ(Rows[1][0], "2");
    Config.reset();
}

// Started while the sound server hangs, the window comes up at once, without waiting for the
// device, and records as soon as the server answers again.
TEST(ServerLoss, AStartWhileTheServerHangsDoesNotHoldUpTheWindow) {
    QTemporaryDir Dir;
    SetUpProgram(Dir, SineDevice(), 1); // "MP3 128 Kbit Stereo"
    QElapsedTimer Running;
    Running.start();
    const TClock Clock = RealTimeFrom1320(Running);
    std::unique_ptr<TWindowRun> Run;
    {
        THungPulseServer Hung;
        ASSERT_TRUE(Hung.Hung());
        QElapsedTimer Built;
        Built.start();
        Run = std::make_unique<TWindowRun>(Clock);
        EXPECT_LT(Built.elapsed(), 1000);
        EXPECT_FALSE(Run->Session.Controller().IsRecording());
        QTest::qWait(1000);
    }
    QElapsedTimer Back;
    Back.start();
    while (!Run->Session.Controller().IsRecording() && Back.elapsed() < 12000)
        QTest::qWait(50);
    EXPECT_TRUE(Run->Session.Controller().IsRecording());
    Run.reset();
    Config.reset();
}

} // namespace
