#pragma once

#include <QString>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

// Writing a clip: stretches of recorded files and of silence laid end to end at one rate and
// channel count, so that every sound stays at its own clock time. No database here: a clip is
// written on any thread, from a job made beforehand.

// Why a clip could not be made, in Dutch for the operator.
class EClipError : public std::runtime_error {
public:
    explicit EClipError(const QString& Text) : std::runtime_error(Text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

// The clip was cancelled; nothing of it is left.
class EClipCancelled : public EClipError {
public:
    EClipCancelled() : EClipError(QStringLiteral("Het opslaan van het fragment is geannuleerd.")) {}
};

enum class TClipFormat { Wav, Flac, Mp3, Ogg, Opus };

// The format a target's extension names, case ignored: .wav (16-bit PCM), .flac, .mp3, .ogg,
// .opus; none for any other.
std::optional<TClipFormat> ClipFormatOf(const QString& Target);
// "wav", "flac", "mp3", "ogg", "opus".
QString ClipFormatName(TClipFormat Format);
// The bitrate in kbit/s of the compressed formats; 0 for WAV and FLAC.
int ClipKbps(TClipFormat Format);

// A sound file's rate and channel count as libsndfile decodes it.
struct TSourceFormat {
    int Rate = 0;
    int Channels = 0;
};
// Throws EClipError naming Path when it is missing or holds no sound libsndfile decodes.
TSourceFormat ReadSourceFormat(const QString& Path);

// One stretch of the clip, in milliseconds from the clip's start: audio of the file Path from
// SourceMs on (the file's own time: 0 is its first frame), or silence when Path is empty.
struct TClipPiece {
    QString Path;
    int64_t ClipMs = 0;
    int64_t LengthMs = 0;
    int64_t SourceMs = 0;
};

// What to write: the pieces in order, end to end from 0 to LengthMs.
struct TClipJob {
    QVector<TClipPiece> Pieces;
    int64_t LengthMs = 0;
    int Rate = 0;
    int Channels = 0;
    TClipFormat Format = TClipFormat::Wav;
};

// Frame Ms milliseconds into a clip of Rate: rounded to the nearest, so that neighbouring pieces
// share their boundary frame and a clip of LengthMs has exactly ClipFrameAt(LengthMs) frames.
int64_t ClipFrameAt(int64_t Ms, int Rate);

// A file that becomes visible under its target's name only when complete: it is written under a
// temporary name in the target's folder and, on Publish, synced to disk and linked to the target
// name, which is never overwritten. Until then the destructor removes it.
class TPendingFile {
public:
    explicit TPendingFile(const QString& Target);
    ~TPendingFile();
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    const QString& Path() const { return FPath; }
    const QString& Target() const { return FTarget; }
    // Syncs the file, gives it the target's name and syncs the folder. Throws EClipError when
    // the target exists by then or the system refuses; the temporary file is then still removed
    // by the destructor.
    void Publish();
    // Removes the published target again (a later part of the same work failed).
    void Withdraw();

private:
    QString FTarget;
    QString FPath;
    bool FPublished = false;
};

// Progress as the fraction written, 0..1; called on the writing thread.
using TClipProgress = std::function<void(double)>;

// Writes Job into Out's temporary file (which must not exist yet) and returns the frames
// written: exactly ClipFrameAt(Job.LengthMs, Job.Rate). A file of another rate or channel count
// is converted; one that ends early is padded with silence, one that runs on is cut. Checks
// Cancel (may be null) between blocks. Throws EClipCancelled, or EClipError naming a file that
// cannot be read or the target that cannot be written. Any thread; blocks for the whole work.
int64_t WriteClip(const TClipJob& Job, const TPendingFile& Out, const TClipProgress& Progress,
                  const std::atomic<bool>* Cancel);
