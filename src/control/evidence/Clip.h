#pragma once

#include "audio/ClipWriter.h"
#include "control/evidence/Coverage.h"
#include "data/uData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <optional>

// A clip: the audio of any span of wall-clock time, taken from the hour files that hold it, with
// silence of the right length where none does, so that every sound stays at its clock time; and
// beside it a manifest that says where each part came from and why each silence is there.
//
// Made in two halves: PlanClip reads the log (on the thread that owns the connection) and says
// what goes where; MakeClip writes the clip and its manifest from that plan alone, on any thread.
//
// The clip has the rate and channel count of the recording that covers most of the span (the
// first of them on a tie); parts from recordings of another rate or channel count are converted.

// One part of the clip taken from one recording. A recording whose audio a gap interrupts
// gives a part on each side of it.
struct TClipSource {
    int32_t RecordingId = 0;
    QString FileName;
    QString Path; // resolved, as ReadableAudio allows it: for reading only, never shown
    TAudioFormat Format = afWAV;
    // The recording's audio on the wall clock, its rate and channels as the file decodes.
    QDateTime FileStart;
    QDateTime FileEnd;
    int32_t Rate = 0;
    int32_t Channels = 0;
    std::optional<TSealRow> Seal;
    // The clock at the recording's start, and the sound card's drift over it.
    std::optional<bool> ClockSynced;
    std::optional<int64_t> ClockMaxErrorMicroseconds;
    std::optional<double> DriftPpm;
    // Where the part lands in the clip, how long it is, and where it begins in the file, in
    // milliseconds.
    int64_t ClipOffsetMs = 0;
    int64_t LengthMs = 0;
    int64_t SourceOffsetMs = 0;
};

// A stretch of the clip no recording holds: silence, with its cause.
struct TClipGap {
    TCoverageGap Gap;
    int64_t ClipOffsetMs = 0;
    QString FileName; // the recording's file that is not available (TGapCause::FileUnavailable)
    int64_t LengthMs() const { return Gap.From.msecsTo(Gap.To); }
};

struct TClipPlan {
    QDateTime From;
    QDateTime To;
    int32_t Rate = 0;
    int32_t Channels = 0;
    QVector<TClipSource> Sources; // in time order
    QVector<TClipGap> Gaps;       // in time order
    int64_t LengthMs() const { return From.msecsTo(To); }
    int64_t Frames() const { return ClipFrameAt(LengthMs(), Rate); }
};

// The plan for the clip of [From, To) as the log holds it at Now (a recording still running
// holds audio until Now; the span after Now is not-running). A recording whose file ReadableAudio
// refuses under RootFolder, or that holds no sound, is a gap of its own cause. Throws EClipError
// when the span is empty or reversed or when no readable recording overlaps it; EDatabaseError
// when the log cannot be read. The thread that owns Data.
TClipPlan PlanClip(TLogData& Data, const QString& RootFolder, const QDateTime& From,
                   const QDateTime& To, const QDateTime& Now = QDateTime::currentDateTime());

// What MakeClip made.
struct TClipResult {
    QString Target;
    QString ManifestPath;
    int64_t Frames = 0;
    QString Sha256;
};

// The manifest's path beside a clip: FILE.manifest.json.
QString ClipManifestPath(const QString& Target);

// Writes the clip of Plan to Target (its extension picks the format: see ClipFormatOf) and then
// its manifest, each under a temporary name first and under its own name only when complete.
// MadeBy names who asked (the system user, an account). Neither an existing file is overwritten
// nor, on an error or cancel, anything left behind. Throws EClipError (EClipCancelled on
// Cancel) in Dutch. Any thread; blocks for the whole work; no database.
TClipResult MakeClip(const TClipPlan& Plan, const QString& Target, const QString& MadeBy,
                     const TClipProgress& Progress = {}, const std::atomic<bool>* Cancel = nullptr);

// The system user the program runs as: who makes a clip from the command line or the window.
QString SystemUserName();

// The manifest of a clip made from Plan, as pretty JSON with its keys in a fixed order.
QByteArray ClipManifest(const TClipPlan& Plan, const QString& Target, const QString& MadeBy,
                        const QDateTime& MadeAt, const QString& Sha256);
