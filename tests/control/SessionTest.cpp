/*
 * Drives one recording session across an hour boundary and a capture outage, then checks what a
 * subscribed view learned from the controller's signals alone. A scripted audio backend and the
 * session share a test wall clock: the session's clock lambda sets it on every read. TickUntil
 * advances a captured time in small steps, firing the controller's timer and settling each cut.
 * TEventLog turns each started, stopped, trouble-began and trouble-ended signal into one text
 * line. The program-wide Config must stay null throughout.
 */
#include "base/uConfig.h"
#include "control/alerts/Trouble.h"
#include "control/recording/RecordingSession.h"
#include "data/uData.h"
#include "soundlib/ScriptedBackend.h"
#include "support/ScheduledStore.h"
#include "support/SqlHelpers.h"
#include "support/TestWallClock.h"

#include "support/TestWallClock.h"
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Parses an ISO UTC time with milliseconds and shifts it to Amsterdam time, so "12:59:58Z" in
// March becomes 13:59:58 local.
QDateTime Amsterdam(const char* Utc) {
    return QDateTime::fromString(QString::fromLatin1(Utc), Qt::ISODateWithMs)
        .toTimeZone(QTimeZone("Europe/Amsterdam"));
}

// What a view subscribed to the session's events receives, one line an event.
class TEventLog {
public:
    // Each lambda captures this, so the log must stay alive for as long as the controller can
    // emit.
    explicit TEventLog(const TRecordingController& Controller) {
        QObject::connect(
            &Controller, &TRecordingController::RecordingStarted, [this](const TRecordingEvent& R) {
                Lines << "begonnen " + QFileInfo(R.FilePath).fileName() + " " + R.Source;
            });
        QObject::connect(&Controller, &TRecordingController::RecordingStopped,
                         [this](const TRecordingEvent& R) {
                             Lines << "gestopt " + QFileInfo(R.FilePath).fileName() + " " +
                                          QString::number(R.Seconds) + " s";
                         });
        QObject::connect(&Controller, &TRecordingController::TroubleBegan,
                         [this](const TTrouble& T) { Lines << "storing " + T.Text; });
        QObject::connect(&Controller, &TRecordingController::TroubleEnded,
                         [this](const TTrouble& T) { Lines << "opgeheven " + T.Text; });
    }
    // One line per signal, kept in the order the signals arrive.
    QStringList Lines;
};

} // namespace

// A session built from its own settings, clock and free-space probe, with no program-wide
// Config, and the database its own: it records the scheduled hour, moves to the next at the
// boundary, loses its capture and takes it up again, and a view learns all of it from the
// events alone.
TEST(Session, ABoundaryAndACaptureLossReachTheViewAsEvents) {
    // The session must work without the global Config, and must not create one.
    ASSERT_EQ(Config, nullptr);
    QTemporaryDir Dir;
    auto WallClock = std::make_shared<TTestWallClock>();
    soundlib::TScript Script;
    Script.Signal = soundlib::ToneSignal(1000, 0.5);
    // The backend reads the same clock the session sets, so audio time and controller time move
    // together.
    Script.WallClock = [WallClock] { return WallClock->Now(); };
    soundlib::InstallScriptedBackend(Script);
    TConfig Settings(Dir.path());
    Settings.SetRootFolder(Dir.filePath("Opnames"));
    Settings.SetDatabasePath(Dir.filePath("Eigen.sqlite"));
    {
        // Scoped so this database handle is closed before the session opens the same file.
        TLogData Setup(Settings.DatabasePath());
        ScheduleWavEveryHour(Setup);
    }
    QDateTime Now = Amsterdam("2026-03-05T12:59:58Z");
    // The free-space probe reports 2^40 bytes, so low disk space never enters the expected events.
    TRecordingSession Session(
        Settings,
        [&Now, WallClock] {
            WallClock->Set(Now);
            return Now;
        },
        [](const QString&) { return int64_t{1} << 40; });
    TEventLog View(Session.Controller());
    const auto TickUntil = [&](const char* Utc) {
        const QDateTime Until = Amsterdam(Utc);
        while (Now < Until) {
            // Steps of 250 ms, clamped to Until; going from 12:59:58Z to 13:00:00Z takes 8 ticks.
            Now = std::min(Now.addMSecs(250), Until);
            Session.Controller().TimerClockTimer();
            SettleCut(Session.Controller(), Now);
        }
    };

    EXPECT_TRUE(Session.Start().isEmpty());
    TickUntil("2026-03-05T13:00:00Z");
    TickUntil("2026-03-05T13:00:10Z");
    // Capture is down for 3 seconds (12 ticks), from 13:00:10Z to 13:00:13Z.
    soundlib::SetScriptedServerUp(false);
    TickUntil("2026-03-05T13:00:13Z");
    soundlib::SetScriptedServerUp(true);
    TickUntil("2026-03-05T13:00:20Z");
    Session.Shutdown();

    // The run began two seconds before 14:00: the hour of 13 lacks the rest, told at its end.
    const QString Incomplete =
        "Uur 13:00–14:00 onvolledig: " + SecondsText(3598) + " ontbreekt (programma liep niet)";
    // 3598 is 3600 minus the 2 seconds recorded before 14:00 local.
    EXPECT_EQ(View.Lines, (QStringList{"begonnen 05032026131.wav Opname gestart door interne klok",
                                       "gestopt 05032026131.wav 2 s",
                                       "begonnen 05032026141.wav Opname gestart door interne klok",
                                       "storing " + Incomplete, "opgeheven " + Incomplete,
                                       "gestopt 05032026141.wav 10 s",
                                       "storing Geen opname sinds 14:00:10: geen geluid",
                                       "begonnen 05032026142.wav Opname gestart door interne klok",
                                       "opgeheven Geen opname sinds 14:00:10: geen geluid",
                                       "gestopt 05032026142.wav 4 s"}));
    // Shutdown must release the session's database.
    EXPECT_EQ(Session.Data(), nullptr) << "the session released its database";
    EXPECT_EQ(Config, nullptr);
}
