#include "control/recording/FileLife.h"

#include "audio/FileRepair.h"
#include "audio/uRecorder.h"
#include "control/recording/ContinuityLedger.h"
#include "control/recording/RecordingLog.h"
#include "control/recording/RecordingNames.h"
#include "data/uData.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace {

// How far the start that took a recording up may lie behind the moment it was made.
constexpr int64_t LongestTakeUpMs = 60000;

} // namespace

TFileLife::TFileLife(const std::unique_ptr<TRecorder>& Recorder, TRecordingLog& Log,
                     TContinuityLedger& Ledger, TClock Clock, TElapsedClock Elapsed,
                     const QString& DataFolder)
    : FRecorder(Recorder), FLog(Log), FLedger(Ledger), FClock(std::move(Clock)),
      FElapsed(std::move(Elapsed)), FPreparedFile(DataFolder) {}

void TFileLife::Began(const TWantedStart& Wanted, const QString& FileName,
                      const QString& FullPath) {
    FPreset = Wanted.Preset;
    FSource = Wanted.Source;
    // The start may have run on a thread of its own a moment before this takes it up.
    FStartedElapsed = FElapsed() - std::clamp<int64_t>(FRecorder->StartedAt().msecsTo(FClock()), 0,
                                                       LongestTakeUpMs);
    FClockAtStart = FLedger.Clock().Current();
    TFileTimes Begun;
    Begun.Start = Begun.End = NanosecondsOf(FRecorder->StartedAt());
    Begun.Rate = Wanted.Preset.SampleRate;
    FTicket = FLog.Started(Wanted.Preset, Wanted.StartedAt, Wanted.Number, FileName, FullPath,
                           ExactTimes(Begun));
    FLedger.RecordingBegan();
    emit Started({FullPath, Wanted.Preset.Name, Wanted.Source, Wanted.StartedAt, 0});
}

void TFileLife::Stop() {
    if (FCut && FRecorder->CancelCut())
        ForgetCut();
    FRecorder->Stop();
    if (FCut) {
        const std::optional<TCutDone> Done = FRecorder->TakeCut();
        if (Done)
            CompleteCut(*Done, FClock());
        ForgetCut();
        if (Done && Done->NextPath.isEmpty())
            return; // the file ended at the cut, and nothing ran after it
    }
    int64_t Seconds = ElapsedSeconds();
    const int64_t Ticket = std::exchange(FTicket, 0);
    // After a failed write or lost audio the file holds less than the clock says; the log
    // tells what it holds.
    if (!FRecorder->WriteError().isEmpty() || FRecorder->DroppedSeconds() > 0)
        Seconds = std::min(
            Seconds,
            RecordedDurationSec(FRecorder->CurrentPath(), FPreset.Format).value_or(Seconds));
    emit Stopped(
        {FRecorder->CurrentPath(), FPreset.Name, FSource, FRecorder->StartedAt(), Seconds});
    const TFileTimes Times = FRecorder->FileTimes();
    if (Times.Start != 0)
        FLedger.FileEnded(MomentOf(Times.End));
    FLog.Stopped(Ticket, static_cast<int32_t>(Seconds),
                 Times.Start != 0 ? ExactTimes(Times) : TAudioTimes{});
}

void TFileLife::SettleBeforeHandOver() {
    FLog.SettleBeforeHandOver(FTicket, static_cast<int32_t>(ElapsedSeconds()));
}

int64_t TFileLife::ElapsedSeconds() const {
    return std::max<int64_t>(0, FElapsed() - FStartedElapsed) / 1000;
}

void TFileLife::PrepareCut(const QDateTime& At, const std::optional<TWantedStart>& Next,
                           const QString& RootFolder) {
    TCut Cut{ClockHourOf(At), At, std::nullopt, {}, {}};
    try {
        if (!Next) {
            if (FRecorder->PrepareCut(std::nullopt, QString(), NanosecondsOf(At)))
                FCut = Cut;
            return;
        }
        const QString Folder = RecordingFolder(RootFolder, At);
        const QString Wanted = RecordingFileName(At, Next->Number, Next->Preset.Format);
        for (int Suffix = 1;; ++Suffix) {
            const QString Name = FreeFileName(Folder, Wanted, Suffix);
            if (FRecorder->PrepareCut(Next->Preset, Folder + Name, NanosecondsOf(At))) {
                Cut.Next = Next;
                Cut.FileName = Name;
                Cut.FullPath = Folder + Name;
                FCut = Cut;
                FPreparedFile.Note(Cut.FullPath);
                return;
            }
            if (!FRecorder->NameTaken())
                return; // the hour rule stops and starts the recording itself
        }
    } catch (const EFileError&) {
        // The hour rule's own start meets the same trouble and reports it.
    }
}

void TFileLife::TakeBackStaleCut(const QDateTime& Moment, bool AutoRecord,
                                 const QString& RootFolder) {
    if (!FCut)
        return;
    // Twice as far ahead as a cut is ever armed, the clock was set back for certain.
    const bool Stale =
        Moment.msecsTo(FCut->At) > 2 * CutLeadSeconds * 1000 ||
        (FCut->Next &&
         (!AutoRecord || !FCut->FullPath.startsWith(RecordingFolder(RootFolder, FCut->At))));
    if (Stale && FRecorder->CancelCut())
        ForgetCut();
}

TFileLife::TCutOutcome TFileLife::SettleCut(const QDateTime& Moment, const TClockHour& Hour) {
    if (const std::optional<TCutDone> Done = FRecorder->TakeCut()) {
        CompleteCut(*Done, Moment);
        return Done->NextPath.isEmpty() ? TCutOutcome::Ended : TCutOutcome::WentOn;
    }
    // The audio of the hour's first moment comes through a capture's latency after it, and
    // later while the recording thread is held up (a stalled disk): the cut is waited for, as
    // the audio waits in the capture queue, and never forced from here. Only a capture that died
    // (it brings no more) or a clock now in another hour than the one the cut was made for
    // takes it back.
    const bool Overdue = FCut->Hour != Hour || !FRecorder->CaptureAlive();
    if (!Overdue || !FRecorder->CancelCut())
        return TCutOutcome::Waiting; // or being made right now
    ForgetCut();
    return TCutOutcome::TakenBack;
}

void TFileLife::CompleteCut(const TCutDone& Done, const QDateTime& Moment) {
    const TCut Cut = *FCut;
    ForgetCut();
    const int64_t Ticket = std::exchange(FTicket, 0);
    // Lengths are measured by the passing of time, as at every stop, up to the cut.
    const int64_t SinceCut =
        std::clamp<int64_t>(MomentOf(Done.CutTime).msecsTo(Moment), 0, LongestTakeUpMs);
    const auto Seconds =
        static_cast<int32_t>(std::max<int64_t>(0, FElapsed() - FStartedElapsed - SinceCut) / 1000);
    emit Stopped({Done.EndedPath, FPreset.Name, FSource, Done.EndedStartedAt, Seconds});
    // A file begun a moment before the hour may end at the cut before any of its audio came:
    // it keeps the times it began with, as at a stop, and the last audio is still the earlier.
    const bool HeldAudio = Done.Ended.Start != 0;
    FLog.Stopped(Ticket, Seconds, HeldAudio ? ExactTimes(Done.Ended) : TAudioTimes{});
    if (HeldAudio)
        FLedger.FileEnded(MomentOf(Done.Ended.End));
    if (HeldAudio && !Done.EndedWriteError.isEmpty() && Done.Ended.End < Done.CutTime)
        FLog.GapBegan(MomentOf(Done.Ended.End), GapCauseCode(TGapCause::Write),
                      MomentOf(Done.CutTime));
    if (!Cut.Next || Done.NextPath.isEmpty()) {
        FRecorder->Stop(); // the capture that ran on without a file
        return;
    }
    const TWantedStart& Next = *Cut.Next;
    FPreset = Next.Preset;
    FSource = Next.Source;
    FStartedElapsed = FElapsed() - std::clamp<int64_t>(Cut.At.msecsTo(Moment), 0, LongestTakeUpMs);
    FLedger.FileEnded(MomentOf(Done.CutTime));
    FClockAtStart = FLedger.Clock().Current();
    TFileTimes Begun;
    Begun.Start = Begun.End = Done.CutTime;
    Begun.Rate = Next.Preset.SampleRate;
    FTicket = FLog.Started(Next.Preset, Next.StartedAt, Next.Number, Cut.FileName, Cut.FullPath,
                           ExactTimes(Begun));
    emit Started({Cut.FullPath, Next.Preset.Name, Next.Source, Next.StartedAt, 0});
}

void TFileLife::ForgetCut() {
    if (FCut && FCut->Next)
        FPreparedFile.Forget();
    FCut.reset();
}

TAudioTimes TFileLife::ExactTimes(const TFileTimes& Times) const {
    TAudioTimes Exact;
    if (FClockAtStart) {
        Exact.ClockSynced = FClockAtStart->Synced;
        Exact.ClockMaxErrorMicroseconds = FClockAtStart->MaxErrorMicroseconds;
    }
    Exact.Start = MomentOf(Times.Start);
    if (Times.End > Times.Start || Times.Frames > 0)
        Exact.End = MomentOf(Times.End);
    Exact.Frames = static_cast<int64_t>(Times.Frames);
    Exact.SampleRate = Times.Rate;
    Exact.DriftPpm = Times.DriftPpm;
    return Exact;
}
