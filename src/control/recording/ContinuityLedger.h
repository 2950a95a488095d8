#pragma once

#include "base/uClock.h"
#include "control/evidence/Coverage.h"
#include "control/recording/ClockWatch.h"

#include <QDateTime>
#include <cstdint>
#include <memory>
#include <optional>

class TLogData;
class TRecordingLog;

// A wall-clock time of the recorder (ns since the epoch) as a local moment, to the millisecond,
// and back.
QDateTime MomentOf(int64_t Nanoseconds);
int64_t NanosecondsOf(const QDateTime& Moment);

// Where the audio of the run is missing, and why, as the log keeps it: a gap opens where audio
// stopped coming into a file and ends with the first audio of the next recording; audio the
// capture dropped and time the wall clock stepped over inside a running file are gaps of their
// own. Also watches the wall clock, and reads each ended hour's coverage once its rows are in.
//
// Lives on the thread of the clock tick, as the log it writes into does.
class TContinuityLedger {
public:
    // Writes gaps into Log and reads coverage from the database Data holds (empty: none open);
    // watches Clock against Elapsed.
    TContinuityLedger(TRecordingLog& Log, std::unique_ptr<TLogData>& Data, TClock Clock,
                      TElapsedClock Elapsed);

    // Audio stopped coming into a file at From, because of Cause. A gap already open keeps its
    // cause and its start.
    void OpenGap(const QDateTime& From, TGapCause Cause);
    // OpenGap from where the last file's audio ended; from Otherwise when no file has ended
    // yet (invalid: then no gap).
    void OpenGapAfterAudio(TGapCause Cause, const QDateTime& Otherwise = QDateTime());
    bool GapOpen() const { return FOpenGap != 0; }
    // A recording began: the open gap ends with its first audio, and what its capture drops is
    // counted from nothing.
    void RecordingBegan();
    // At a tick of a running recording: its first audio came in at FirstFrame (ns since the
    // epoch; none while none came), which ends the gap its start was to end.
    void AudioCame(const std::optional<int64_t>& FirstFrame);
    // A file's audio ended at AudioEnd.
    void FileEnded(const QDateTime& AudioEnd) { FLastAudioEnd = AudioEnd; }
    // When the audio of the file that ended last ended; invalid before the first.
    const QDateTime& LastAudioEnd() const { return FLastAudioEnd; }
    // The run ends at Moment: an open gap ends there, since from then on the program does not
    // run, which is a cause of its own.
    void RunEnded(const QDateTime& Moment);

    // At a tick: the running recording's capture has dropped Dropped seconds since it began;
    // what is new since the last tick is a gap that ends at Moment.
    void NoteDropped(const QDateTime& Moment, double Dropped);

    // At a tick: the wall clock's step since the last one, if it made one. A step forward inside
    // the running recording's audio (Recording) is a gap: that time holds none of it.
    std::optional<TClockStep> WatchClock(bool Recording);
    const TClockWatch& Clock() const { return FClockWatch; }

    // The clock hour that began at HourStart has ended; its coverage is read once its rows are
    // written.
    void HourEnded(const QDateTime& HourStart) { FHourToAccount = HourStart; }
    // Some seconds after an hour ended, and once the log holds nothing back: that hour's coverage,
    // once; none before, or while the database cannot be read (tried again at the next tick).
    std::optional<TCoverageHour> AccountEndedHour(const QDateTime& Moment);
    // The rows of an hour's end are this long in the log after it.
    static constexpr int SettleSeconds = 5;

private:
    TRecordingLog& FLog;
    std::unique_ptr<TLogData>& FData;
    TClockWatch FClockWatch;
    QDateTime FLastAudioEnd;
    // The log ticket of the gap that lasts, 0 when none; whether a recording runs that ends it
    // once its first audio came.
    int64_t FOpenGap = 0;
    bool FGapEndsWithAudio = false;
    // The audio the running capture had dropped at the last tick, in seconds.
    double FDroppedSeen = 0;
    std::optional<QDateTime> FHourToAccount;
};
