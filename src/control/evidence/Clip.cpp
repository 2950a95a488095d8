/*
 * Plans and writes an audio clip of a wall-clock stretch taken from the logged recordings.
 * PlanClip measures what of [From, To) was recorded. TakeSources picks one recording for each
 * recorded instant. Unrecorded time, time still to come and unreadable files become gaps, and the
 * clip's rate and channels come from the source that covers the most. MakeClip then checks the
 * target and its folder, writes the sources and silences through WriteClip, hashes the clip, and
 * writes the JSON manifest from ClipManifest. Both pending files are published, and the clip is
 * withdrawn if the manifest cannot be published. The plan from PlanClip is the only state MakeClip
 * uses.
 */
#include "control/evidence/Clip.h"

#include "control/evidence/ReadableAudio.h"
#include "control/evidence/Seal.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace {

// Half-open: a recording holds At from its start up to, but not including, its audio end as of
// Now, so two files that meet at one instant never both hold it.
bool Holds(const TAudioTimes& File, const QDateTime& At, const QDateTime& Now) {
    return File.Start <= At && At < AudioEnd(File, Now);
}

// Which recording each instant of the recorded stretch [From, To) comes from: one recording per
// instant, the one already in use as long as it holds audio, else the earliest that does.
void TakeSources(const QVector<TAudioTimes>& Files, const QDateTime& From, const QDateTime& To,
                 const QDateTime& Now, QVector<TClipSource>& Sources) {
    // Each pass takes one recording from At up to the earlier of To and that recording's end, then
    // goes on from there; when no file holds At, the loop stops and the rest of the stretch stays
    // untaken.
    for (QDateTime At = From; At < To;) {
        const TAudioTimes* Chosen = nullptr;
        // Keeping the recording already in use avoids switching where files overlap: if A runs to
        // 10:05 and B starts at 10:00, then 10:00 to 10:05 stays in A and B takes over at 10:05.
        if (!Sources.isEmpty())
            for (const TAudioTimes& File : Files)
                if (File.RecordingId == Sources.last().RecordingId && Holds(File, At, Now))
                    Chosen = &File;
        // Otherwise the first file in Files order that holds At is taken.
        for (const TAudioTimes& File : Files)
            if (!Chosen && Holds(File, At, Now))
                Chosen = &File;
        if (!Chosen)
            return; // the ledger counted this time as recorded: it cannot happen
        const QDateTime Until = std::min(To, AudioEnd(*Chosen, Now));
        TClipSource Part;
        Part.RecordingId = Chosen->RecordingId;
        Part.FileStart = Chosen->Start;
        Part.FileEnd = AudioEnd(*Chosen, Now);
        Part.ClockSynced = Chosen->ClockSynced;
        Part.ClockMaxErrorMicroseconds = Chosen->ClockMaxErrorMicroseconds;
        Part.DriftPpm = Chosen->DriftPpm;
        Part.LengthMs = At.msecsTo(Until);
        Part.SourceOffsetMs = Chosen->Start.msecsTo(At);
        Part.ClipOffsetMs = 0; // set by the caller, who knows the clip's start
        // A piece that continues the previous one in the same file without a jump in its offset
        // lengthens it: offset 0 with length 60000, followed by offset 60000 with length 5000,
        // becomes one source of 65000 ms.
        if (!Sources.isEmpty() && Sources.last().RecordingId == Part.RecordingId &&
            Sources.last().SourceOffsetMs + Sources.last().LengthMs == Part.SourceOffsetMs)
            Sources.last().LengthMs += Part.LengthMs;
        else
            Sources.append(Part);
        At = Until;
    }
}

// Absent optional values become JSON null rather than being left out, so every source carries the
// same clock keys.
QJsonValue Optional(const auto& Value) {
    return Value ? QJsonValue(*Value) : QJsonValue(QJsonValue::Null);
}

QJsonObject SourceJson(const TClipSource& Source) {
    QJsonObject Seal;
    if (Source.Seal)
        Seal = {{"sha256", Source.Seal->Sha256}, {"chain", Source.Seal->Chain}};
    const std::optional<qint64> MaxError = Source.ClockMaxErrorMicroseconds;
    return {
        {"recording_id", Source.RecordingId},
        {"file", Source.FileName},
        {"format", FormatToStr(Source.Format)},
        {"start", ExactTimeText(Source.FileStart)},
        {"end", ExactTimeText(Source.FileEnd)},
        {"rate", Source.Rate},
        {"channels", Source.Channels},
        {"clip_offset_ms", qint64(Source.ClipOffsetMs)},
        {"length_ms", qint64(Source.LengthMs)},
        {"source_offset_ms", qint64(Source.SourceOffsetMs)},
        {"seal", Source.Seal ? QJsonValue(Seal) : QJsonValue(QJsonValue::Null)},
        {"clock", QJsonObject{{"synced", Optional(Source.ClockSynced)},
                              {"max_error_us", Optional(MaxError)},
                              {"drift_ppm", Optional(Source.DriftPpm)}}},
    };
}

QJsonObject GapJson(const TClipGap& Gap) {
    QJsonObject Json{
        {"from", ExactTimeText(Gap.Gap.From)},        {"to", ExactTimeText(Gap.Gap.To)},
        {"clip_offset_ms", qint64(Gap.ClipOffsetMs)}, {"length_ms", qint64(Gap.LengthMs())},
        {"cause", GapCauseCode(Gap.Gap.Cause)},       {"cause_text", GapCauseDutch(Gap.Gap.Cause)}};
    // Only gaps from an unreadable recording have a file name; other gaps leave the key out.
    if (!Gap.FileName.isEmpty())
        Json.insert("file", Gap.FileName);
    return Json;
}

// The source's rate and channels from its file, when the rule lets it be read and it holds
// sound; the resolved path it is read from. False when it is not available.
bool ReadSource(TClipSource& Source, const QString& Logged, const QString& RootFolder) {
    // A null path means the rule does not let the file be read; a format read that throws is
    // treated the same, so both end up as silence in the clip.
    const std::optional<QString> Path = ReadableAudio(Logged, RootFolder);
    if (!Path)
        return false;
    try {
        const TSourceFormat Format = ReadSourceFormat(*Path);
        Source.Path = *Path;
        Source.Rate = Format.Rate;
        Source.Channels = Format.Channels;
        return true;
    } catch (const EClipError&) {
        return false;
    }
}

// The pieces the writer lays end to end: the sources and the silences in clip order.
TClipJob JobOf(const TClipPlan& Plan, TClipFormat Format) {
    TClipJob Job;
    for (const TClipSource& Source : Plan.Sources)
        Job.Pieces.append(
            {Source.Path, Source.ClipOffsetMs, Source.LengthMs, Source.SourceOffsetMs});
    for (const TClipGap& Gap : Plan.Gaps)
        Job.Pieces.append({QString(), Gap.ClipOffsetMs, Gap.LengthMs(), 0});
    // Sources and gaps are collected separately, so sorting by clip offset gives the writer one
    // ordered run; silent pieces carry an empty path.
    std::sort(Job.Pieces.begin(), Job.Pieces.end(),
              [](const TClipPiece& A, const TClipPiece& B) { return A.ClipMs < B.ClipMs; });
    Job.LengthMs = Plan.LengthMs();
    Job.Rate = Plan.Rate;
    Job.Channels = Plan.Channels;
    Job.Format = Format;
    return Job;
}

void WriteNewFile(const QString& Path, const QByteArray& Bytes, const QString& Target) {
    QFile File(Path);
    // NewOnly makes the open fail if the path exists, so nothing is overwritten; a short write or
    // a failed flush is reported with the file's own error text.
    if (!File.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        File.write(Bytes) != Bytes.size() || !File.flush())
        throw EClipError(
            QStringLiteral("Kan %1 niet schrijven: %2.").arg(Target, File.errorString()));
    // Closing can still fail while writing out buffered data, so the error is checked again
    // afterwards.
    File.close();
    if (File.error() != QFileDevice::NoError)
        throw EClipError(
            QStringLiteral("Kan %1 niet schrijven: %2.").arg(Target, File.errorString()));
}

} // namespace

TClipPlan PlanClip(TLogData& Data, const QString& RootFolder, const QDateTime& From,
                   const QDateTime& To, const QDateTime& Now) {
    // An invalid, empty or reversed stretch is refused before the log is read.
    if (!From.isValid() || !To.isValid() || From >= To)
        throw EClipError(QStringLiteral("Het fragment is leeg of omgekeerd: het einde (%2) moet "
                                        "na het begin (%1) liggen.")
                             .arg(ExactTimeText(From), ExactTimeText(To)));
    TCoverageInput Input;
    Input.Recordings = Data.AudioTimesOverlapping(From, To);
    Input.Gaps = Data.GapsOverlapping(From, To);
    Input.Now = Now;
    TClipPlan Plan;
    Plan.From = From;
    Plan.To = To;
    TSpanCoverage Measured = MeasureSpan(From, To, Input);
    // The part of the span still to come is time the program has not recorded either.
    if (Now < To) {
        const QDateTime Begin = std::max(From, Now);
        // A not-running gap that already ends where the future begins is stretched to To instead
        // of a second gap being added: a gap from 10:50 to 11:00, with Now 11:00 and To 11:10,
        // becomes 10:50 to 11:10.
        if (!Measured.Gaps.isEmpty() && Measured.Gaps.last().To == Begin &&
            Measured.Gaps.last().Cause == TGapCause::NotRunning)
            Measured.Gaps.last().To = To;
        else
            Measured.Gaps.append({Begin, To, TGapCause::NotRunning});
    }
    QVector<TClipSource> Taken;
    QDateTime At = From;
    // The recorded stretches lie between the gaps, taken in their order: each pass takes sources
    // from At up to the gap's start, then resumes at its end.
    for (const TCoverageGap& Gap : Measured.Gaps) {
        TakeSources(Input.Recordings, At, Gap.From, Now, Taken);
        // A gap's clip offset is its distance from the requested start; measured gaps have no file
        // name.
        Plan.Gaps.append({Gap, From.msecsTo(Gap.From), {}});
        At = Gap.To;
    }
    TakeSources(Input.Recordings, At, To, Now, Taken);
    if (Taken.isEmpty())
        throw EClipError(QStringLiteral("Er is geen opname tussen %1 en %2.")
                             .arg(ExactTimeText(From), ExactTimeText(To)));

    // A file that is gone or may not be read is silence in the clip, as any other gap is.
    QHash<int32_t, int64_t> Covered;
    for (TClipSource& Source : Taken) {
        // Where the piece lands in the clip: the file's start plus the piece's offset in that
        // file, measured from From.
        Source.ClipOffsetMs = From.msecsTo(Source.FileStart.addMSecs(Source.SourceOffsetMs));
        const std::optional<TRecordingFile> File = Data.RecordingFile(Source.RecordingId);
        if (!File)
            throw EClipError(QStringLiteral("De opname met nummer %1 staat niet in het logboek.")
                                 .arg(Source.RecordingId));
        Source.FileName = File->FileName;
        Source.Format = File->Format;
        // An unreadable source becomes a FileUnavailable gap with the same place and length, named
        // after its file, and adds nothing to Covered.
        if (!ReadSource(Source, File->Path, RootFolder)) {
            const QDateTime Begin = From.addMSecs(Source.ClipOffsetMs);
            Plan.Gaps.append({{Begin, Begin.addMSecs(Source.LengthMs), TGapCause::FileUnavailable},
                              Source.ClipOffsetMs,
                              File->FileName});
            continue;
        }
        Source.Seal = Data.SealOf(Source.RecordingId);
        // Covered sums each recording's readable milliseconds over all its pieces, for choosing
        // the clip's format below.
        Covered[Source.RecordingId] += Source.LengthMs;
        Plan.Sources.append(Source);
    }
    // Gaps for unreadable files are appended after the measured ones, so they are sorted into clip
    // order again.
    std::sort(Plan.Gaps.begin(), Plan.Gaps.end(),
              [](const TClipGap& A, const TClipGap& B) { return A.ClipOffsetMs < B.ClipOffsetMs; });
    if (Plan.Sources.isEmpty())
        throw EClipError(QStringLiteral("De opnamen tussen %1 en %2 zijn niet meer beschikbaar.")
                             .arg(ExactTimeText(From), ExactTimeText(To)));
    // The recording that covers the most readable time decides rate and channels; on a tie the
    // earlier source stays, since only a strictly larger total replaces it.
    const TClipSource* Widest = nullptr;
    for (const TClipSource& Source : Plan.Sources)
        if (!Widest || Covered[Source.RecordingId] > Covered[Widest->RecordingId])
            Widest = &Source;
    Plan.Rate = Widest->Rate;
    Plan.Channels = Widest->Channels;
    return Plan;
}

QString ClipManifestPath(const QString& Target) {
    return Target + QStringLiteral(".manifest.json");
}

TClipResult MakeClip(const TClipPlan& Plan, const QString& Target, const QString& MadeBy,
                     const TClipProgress& Progress, const std::atomic<bool>* Cancel) {
    const std::optional<TClipFormat> Format = ClipFormatOf(Target);
    if (!Format)
        throw EClipError(QStringLiteral("Onbekend formaat voor %1; kies een naam op .wav, .flac, "
                                        ".mp3, .ogg of .opus.")
                             .arg(Target));
    TClipResult Result{Target, ClipManifestPath(Target), 0, {}};
    // Both the clip and its manifest must be new; a symbolic link whose target is missing is
    // refused as well, by the isSymLink check.
    for (const QString& Path : {Result.Target, Result.ManifestPath})
        if (QFileInfo::exists(Path) || QFileInfo(Path).isSymLink())
            throw EClipError(QStringLiteral("Het bestand %1 bestaat al.").arg(Path));
    if (!QFileInfo(QFileInfo(Target).absolutePath()).isDir())
        throw EClipError(
            QStringLiteral("De map %1 bestaat niet.").arg(QFileInfo(Target).absolutePath()));

    // Clip and manifest are pending files that become visible through Publish; the clip is
    // published only after its digest and manifest are written.
    TPendingFile Clip(Target);
    Result.Frames = WriteClip(JobOf(Plan, *Format), Clip, Progress, Cancel);
    try {
        Result.Sha256 = DigestOfFile(Clip.Path()).Sha256;
    } catch (const EFileDigestError& E) {
        throw EClipError(QString::fromUtf8(E.what()));
    }
    TPendingFile Manifest(Result.ManifestPath);
    WriteNewFile(Manifest.Path(),
                 ClipManifest(Plan, Target, MadeBy, QDateTime::currentDateTime(), Result.Sha256),
                 Result.ManifestPath);
    // A cancel that comes after the clip was written still stops before anything is published.
    if (Cancel && Cancel->load())
        throw EClipCancelled();
    Clip.Publish();
    // If the manifest cannot be published, the clip already published is withdrawn, so no clip
    // stands without its manifest.
    try {
        Manifest.Publish();
    } catch (const EClipError&) {
        Clip.Withdraw();
        throw;
    }
    return Result;
}

QString SystemUserName() {
    if (const passwd* User = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(User->pw_name);
    // Without a user entry for the effective user id, the number itself names the maker.
    return QString::number(::geteuid());
}

QByteArray ClipManifest(const TClipPlan& Plan, const QString& Target, const QString& MadeBy,
                        const QDateTime& MadeAt, const QString& Sha256) {
    QJsonArray Sources, Gaps;
    for (const TClipSource& Source : Plan.Sources)
        Sources.append(SourceJson(Source));
    for (const TClipGap& Gap : Plan.Gaps)
        Gaps.append(GapJson(Gap));
    // The format is looked up again from the target's name; a name with no known format gives an
    // empty format string.
    const std::optional<TClipFormat> Format = ClipFormatOf(Target);
    // QJsonObject keeps its keys sorted: the same clip always gives the same text.
    const QJsonObject Manifest{
        {"program", QStringLiteral("Vantor 2026")},
        {"version", QStringLiteral(VANTOR_VERSION)},
        {"made_at", ExactTimeText(MadeAt)},
        {"made_by", MadeBy},
        {"requested",
         QJsonObject{{"from", ExactTimeText(Plan.From)}, {"to", ExactTimeText(Plan.To)}}},
        {"clip", QJsonObject{{"file", QFileInfo(Target).fileName()},
                             {"format", Format ? ClipFormatName(*Format) : QString()},
                             {"rate", Plan.Rate},
                             {"channels", Plan.Channels},
                             {"frames", qint64(Plan.Frames())},
                             {"duration_s", double(Plan.LengthMs()) / 1000},
                             {"sha256", Sha256}}},
        {"sources", Sources},
        {"gaps", Gaps},
    };
    return QJsonDocument(Manifest).toJson(QJsonDocument::Indented);
}
