#pragma once

#include "base/uClock.h"
#include "base/uTypes.h"
#include "control/alerts/Trouble.h"
#include "control/recording/ClockHour.h"
#include "control/recording/ClockWatch.h"
#include "control/recording/PreparedFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

struct TAudioTimes;
struct TCutDone;
struct TFileTimes;
class TContinuityLedger;
class TLogData;
class TRecorder;
class TRecordingLog;

// A start wanted: what it records, from when, why, and under which number.
struct TWantedStart {
    TPreset Preset;
    QDateTime StartedAt;
    QString Source;
    int32_t Number = 0;
};

// The life of the file being recorded, from the start that made it, through the cut at the
// hour into the next one, to its stop: logs each file's start and its end with the audio it
// holds, and measures its length by the passing of time. The one owner of the cut at the hour:
// nothing else arms, takes or takes back the recorder's cut, or notes the file made ahead for it.
//
// Lives on the thread of the clock tick, with the recorder that the controller owns (Recorder;
// null before the start-up and after the shutdown).
class TFileLife : public QObject {
    Q_OBJECT
public:
    // Logs into Log, and the audio that goes missing between files into Ledger; reads the wall
    // clock from Clock and the passing of time from Elapsed. The note of the file made ahead
    // lives in DataFolder.
    TFileLife(const std::unique_ptr<TRecorder>& Recorder, TRecordingLog& Log,
              TContinuityLedger& Ledger, TClock Clock, TElapsedClock Elapsed,
              const QString& DataFolder);

    // The recorder started Wanted into FullPath (named FileName): logs its start.
    void Began(const TWantedStart& Wanted, const QString& FileName, const QString& FullPath);
    // Stops the running recording and logs its length and its audio. A cut not yet made is
    // taken back; one made meanwhile is logged first, and the stop then ends the file it began.
    void Stop();
    // Before the database is handed over: the running recording's length goes into it now.
    void SettleBeforeHandOver();

    // The log ticket of the running file; 0 when none runs.
    int64_t Ticket() const { return FTicket; }
    // What the running file (or the last one) records, and why.
    const TPreset& Preset() const { return FPreset; }
    const QString& Source() const { return FSource; }
    // Whole seconds since the running recording started, by the passing of time (a step of the
    // wall clock does not count).
    int64_t ElapsedSeconds() const;

    // The recording thread's cut at the next hour is armed this long before it.
    static constexpr int CutLeadSeconds = 10;
    // Arms the recording thread's cut at At, the first moment of the next clock hour: into
    // Next under the first free form of its name in its folder under RootFolder, or, without
    // Next, the file just ends there. Next captures as the running recording does. Nothing is
    // armed when the recorder takes no cut or the next file cannot be made: the hour rule then
    // stops and starts the recording itself.
    void PrepareCut(const QDateTime& At, const std::optional<TWantedStart>& Next,
                    const QString& RootFolder);
    // Whether a cut is armed and not yet taken up.
    bool CutPending() const { return FCut.has_value(); }
    // Takes back, at Moment, an armed cut that has gone wrong: the clock was set back, leaving it
    // far ahead, or (for a cut into a next file) automatic recording is off or the recordings
    // folder RootFolder is another one. It is prepared again when it is due.
    void TakeBackStaleCut(const QDateTime& Moment, bool AutoRecord, const QString& RootFolder);
    enum class TCutOutcome { Waiting, WentOn, Ended, TakenBack };
    // At a tick at Moment in Hour, once the hour of the cut has come: takes the cut up once the
    // recording thread made it, and takes it back when its audio will not come (the capture
    // died, or the clock is in another hour than the cut's).
    TCutOutcome SettleCut(const QDateTime& Moment, const TClockHour& Hour);

    // At start-up, before anything is recorded: removes a file made ahead for a cut that an
    // earlier run never made.
    void RemoveLeftBehind(TLogData& Data) { FPreparedFile.RemoveLeftBehind(Data); }

signals:
    // A file began (its start, or the cut into it), or ended (with the length logged).
    void Started(const TRecordingEvent& Recording);
    void Stopped(const TRecordingEvent& Recording);

private:
    // The cut armed for the next hour: the hour it begins, its first moment, and the recording
    // that goes on from it (none: the file ends there).
    struct TCut {
        TClockHour Hour;
        QDateTime At;
        std::optional<TWantedStart> Next;
        QString FileName;
        QString FullPath;
    };
    // Logs the file the cut ended and the one it began.
    void CompleteCut(const TCutDone& Done, const QDateTime& Moment);
    // The cut is taken up or taken back: nothing is prepared any more.
    void ForgetCut();
    // The audio times of Times, with the clock's state at the file's start.
    TAudioTimes ExactTimes(const TFileTimes& Times) const;

    const std::unique_ptr<TRecorder>& FRecorder;
    TRecordingLog& FLog;
    TContinuityLedger& FLedger;
    TClock FClock;
    TElapsedClock FElapsed;
    int64_t FTicket = 0;
    TPreset FPreset;
    QString FSource;
    int64_t FStartedElapsed = 0; // the elapsed clock at the running file's start
    // The kernel's clock status at the running file's start.
    std::optional<TClockStatus> FClockAtStart;
    std::optional<TCut> FCut;
    // Notes the next hour's file while it is made ahead and not yet logged.
    TPreparedFile FPreparedFile;
};
