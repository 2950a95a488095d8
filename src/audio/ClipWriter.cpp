/*
 * Writes a clip file from a job's pieces, laid end to end, where each piece is either silence or a
 * stretch of a recording read through TSource. A recording is copied as is when its rate and
 * channel count match the job; otherwise it is mixed and resampled with libsamplerate. All frames
 * pass through one TClipStream, which checks for a cancel, counts the frames and reports progress,
 * into a TClipSink chosen by format: libsndfile for WAV and FLAC, the sound library's encoders for
 * the rest. The sink writes a TPendingFile's temporary path, which the pending file removes on
 * destruction unless Publish has given it the target name.
 */
#include "audio/ClipWriter.h"

#include "audio/WavFormat.h"

#include "soundlib/Encoder.h"
#include "soundlib/SoundFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Frames per block that is read, converted or written as silence; it sizes every buffer below.
constexpr size_t BlockFrames = 16384;

// The path as bytes in the file system's encoding, for the POSIX calls.
std::string FileName(const QString& Path) {
    return QFile::encodeName(Path).toStdString();
}

// The system's text for an errno value, used in the operator's messages.
QString Reason(int Errno) {
    return QString::fromLocal8Bit(std::strerror(Errno));
}

// Opens Path for syncing and syncs it; false with errno set when either fails.
bool SyncPath(const QString& Path, int Flags) {
    const int Fd = ::open(FileName(Path).c_str(), Flags | O_CLOEXEC);
    if (Fd < 0)
        return false;
    const bool Synced = ::fsync(Fd) == 0;
    // close may change errno, so fsync's errno is kept and put back for the caller's message.
    const int SyncErrno = errno;
    ::close(Fd);
    errno = SyncErrno;
    return Synced;
}

// Where the clip's frames go.
class TClipSink {
public:
    virtual ~TClipSink() = default;
    virtual void Write(const int16_t* Samples, size_t Frames) = 0;
    // Completes and closes the file; throws EClipError when that fails.
    virtual void Finish() = 0;
};

// WAV and FLAC through libsndfile, on a descriptor of our own so that the file is made new.
class TSndfileSink : public TClipSink {
public:
    // O_EXCL makes the open fail if the path exists, so no existing file is written into.
    // libsndfile gets the descriptor with SF_FALSE, so it does not close it, and this class closes
    // it itself.
    TSndfileSink(const QString& Path, const QString& Target, int Format, int Rate, int Channels)
        : FTarget(Target) {
        FFd = ::open(FileName(Path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (FFd < 0)
            throw EClipError(
                QStringLiteral("Kan %1 niet schrijven: %2.").arg(Target, Reason(errno)));
        SF_INFO Info{};
        Info.samplerate = Rate;
        Info.channels = Channels;
        // Both containers get 16-bit samples, matching the int16_t frames that Write takes.
        Info.format = Format | SF_FORMAT_PCM_16;
        FFile = sf_open_fd(FFd, SFM_WRITE, &Info, SF_FALSE);
        if (!FFile) {
            ::close(FFd);
            // With a null handle, sf_strerror reports why the last open failed.
            throw EClipError(QStringLiteral("Kan %1 niet schrijven: %2.")
                                 .arg(Target, QString::fromUtf8(sf_strerror(nullptr))));
        }
    }
    // Finish clears both handles, so after it the destructor does nothing; after a failed write or
    // a cancel, both are closed here.
    ~TSndfileSink() override {
        if (FFile)
            sf_close(FFile);
        if (FFd >= 0)
            ::close(FFd);
    }
    void Write(const int16_t* Samples, size_t Frames) override {
        // A short count is a failure, and libsndfile's handle then says why.
        if (sf_writef_short(FFile, Samples, sf_count_t(Frames)) != sf_count_t(Frames))
            throw EClipError(QStringLiteral("Kan %1 niet schrijven: %2.")
                                 .arg(FTarget, QString::fromUtf8(sf_strerror(FFile))));
    }
    void Finish() override {
        const int Closed = sf_close(FFile);
        // Both handles are cleared before the result is checked, so the destructor never closes
        // either a second time.
        FFile = nullptr;
        const bool Ok = Closed == 0 && ::close(FFd) == 0;
        FFd = -1;
        if (!Ok)
            throw EClipError(QStringLiteral("Kan %1 niet afmaken.").arg(FTarget));
    }

private:
    QString FTarget;
    int FFd = -1;
    SNDFILE* FFile = nullptr;
};

// MP3, OGG and OPUS through the program's own encoders.
class TEncoderSink : public TClipSink {
public:
    // The encoder is given the file name and opens the file itself. A nonzero FileErrno means the
    // file could not be made; otherwise Error holds the encoder's own code.
    TEncoderSink(const QString& Path, const QString& Target, TClipFormat Format, int Rate,
                 int Channels)
        : FTarget(Target) {
        const soundlib::TCaptureFormat Capture{uint32_t(Rate), uint32_t(Channels)};
        const int Kbps = ClipKbps(Format);
        int Error = 0, FileErrno = 0;
        const std::string Name = FileName(Path);
        switch (Format) {
        case TClipFormat::Mp3:
            FEncoder = soundlib::CreateMp3Encoder(Kbps, Capture, Name, Error, FileErrno);
            break;
        case TClipFormat::Ogg:
            FEncoder = soundlib::CreateOggEncoder(Kbps, Capture, Name, Error, FileErrno);
            break;
        // Opus is the only format that reaches here once OpenSink has taken WAV and FLAC.
        default:
            FEncoder = soundlib::CreateOpusEncoder(Kbps, Capture, Name, Error, FileErrno);
            break;
        }
        if (!FEncoder)
            throw EClipError(
                FileErrno != 0
                    ? QStringLiteral("Kan %1 niet schrijven: %2.").arg(Target, Reason(FileErrno))
                    : QStringLiteral("De encoder voor %1 start niet (foutcode %2).")
                          .arg(Target)
                          .arg(Error));
    }
    void Write(const int16_t* Samples, size_t Frames) override {
        // The encoder reports failure through Failed() rather than a return value, so it is
        // checked after every write.
        FEncoder->Write(Samples, Frames);
        if (FEncoder->Failed())
            throw EClipError(QStringLiteral("Kan %1 niet schrijven.").arg(FTarget));
    }
    void Finish() override {
        if (FEncoder->Finish() != 0)
            throw EClipError(QStringLiteral("Kan %1 niet afmaken.").arg(FTarget));
    }

private:
    QString FTarget;
    std::unique_ptr<soundlib::TEncoder> FEncoder;
};

// WAV and FLAC go to libsndfile with its container constant, and every other format goes to an
// encoder. Both kinds write Out's temporary path with the job's rate and channel count.
std::unique_ptr<TClipSink> OpenSink(const TClipJob& Job, const TPendingFile& Out) {
    switch (Job.Format) {
    case TClipFormat::Wav:
        return std::make_unique<TSndfileSink>(Out.Path(), Out.Target(), SF_FORMAT_WAV, Job.Rate,
                                              Job.Channels);
    case TClipFormat::Flac:
        return std::make_unique<TSndfileSink>(Out.Path(), Out.Target(), SF_FORMAT_FLAC, Job.Rate,
                                              Job.Channels);
    default:
        return std::make_unique<TEncoderSink>(Out.Path(), Out.Target(), Job.Format, Job.Rate,
                                              Job.Channels);
    }
}

// A recording's frames as 16-bit samples, decoded by libsndfile; except the WAV file of a
// recording that runs, whose header says "no samples" until it stops: its samples are read as
// they lie after the header, up to the end of the file as it is when opened.
class TSource {
public:
    // Throws when the sound library cannot open the file at all. A file it opens but counts as
    // empty is tried as a running WAV; if that also fails, the source has no frames, and pieces
    // read from it are written as silence.
    explicit TSource(const QString& Path) {
        int Error = 0, FileErrno = 0;
        FSound = soundlib::TSoundFile::Open(FileName(Path), Error, FileErrno);
        // A recording is named by its file, as the log and every answer name it.
        const QString Name = QFileInfo(Path).fileName();
        if (!FSound)
            throw EClipError(
                FileErrno != 0
                    ? QStringLiteral("Kan de opname %1 niet lezen: %2.")
                          .arg(Name, Reason(FileErrno))
                    : QStringLiteral("De opname %1 bevat geen leesbare audio.").arg(Name));
        if (FSound->Frames() == 0)
            OpenRunningWav(Path);
    }
    ~TSource() {
        if (FRaw >= 0)
            ::close(FRaw);
    }
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;

    int Rate() const { return FSound->Rate(); }
    int Channels() const { return FSound->Channels(); }
    // FRaw is open only for a running WAV, whose frame count is the one measured when it was
    // opened.
    int64_t Frames() const { return FRaw >= 0 ? FRawFrames : FSound->Frames(); }
    bool Seek(int64_t Frame) {
        if (FRaw < 0)
            return FSound->Seek(Frame);
        // Seeking a running WAV only moves the read position; a position exactly at the end is
        // accepted and then reads nothing.
        FRawAt = Frame;
        return Frame <= FRawFrames;
    }
    size_t Read(int16_t* Out, size_t Count) {
        if (FRaw < 0)
            return FSound->Read(Out, Count);
        // Never reads past the frames counted at open, even if the file has grown since. Example:
        // with 100 frames counted, position 90 and Count 16384, 10 frames are read.
        const size_t Frames = size_t(std::clamp<int64_t>(FRawFrames - FRawAt, 0, int64_t(Count)));
        const size_t Bytes = Frames * FSound->FrameBytes();
        const ssize_t Got = ::pread(FRaw, Out, Bytes,
                                    off_t(WavHeaderBytes + FRawAt * int64_t(FSound->FrameBytes())));
        if (Got <= 0)
            return 0;
        // A partly read frame is dropped and not counted, so the next read starts again at the
        // first frame not yet whole.
        const size_t Whole = size_t(Got) / FSound->FrameBytes();
        FRawAt += int64_t(Whole);
        return Whole;
    }

private:
    // Any failure leaves FRaw at -1, and the source keeps the sound library's empty view. The file
    // needs a header that ParseWavHeader accepts and some bytes after it; the frame count rounds
    // down, dropping a partly written last frame.
    void OpenRunningWav(const QString& Path) {
        const int Fd = ::open(FileName(Path).c_str(), O_RDONLY | O_CLOEXEC);
        TWavHeader Header{};
        struct stat Status {};
        if (Fd < 0)
            return;
        const std::optional<TWavFormat> Format =
            ::pread(Fd, Header.data(), Header.size(), 0) == ssize_t(Header.size())
                ? ParseWavHeader(Header)
                : std::nullopt;
        if (!Format || ::fstat(Fd, &Status) != 0 || Status.st_size <= WavHeaderBytes) {
            ::close(Fd);
            return;
        }
        // The descriptor now belongs to the object, and the destructor closes it.
        FRaw = Fd;
        FRawFrames = (Status.st_size - WavHeaderBytes) / Format->FrameBytes();
    }

    std::unique_ptr<soundlib::TSoundFile> FSound;
    int FRaw = -1;
    int64_t FRawFrames = 0;
    int64_t FRawAt = 0;
};

// Feeds the sink one piece's frames and reports progress; a cancel is seen between blocks.
class TClipStream {
public:
    // Sink and Progress are held by reference and must outlive the stream. Total is the clip's
    // frame count, the denominator of the progress fraction.
    TClipStream(TClipSink& Sink, const TClipJob& Job, int64_t Total, const TClipProgress& Progress,
                const std::atomic<bool>* Cancel)
        : FSink(Sink), FChannels(size_t(Job.Channels)), FTotal(Total), FProgress(Progress),
          FCancel(Cancel) {}

    void Write(const int16_t* Samples, size_t Frames) {
        // Checked before each block, so a cancel throws before anything more reaches the sink; the
        // partial file is left to TPendingFile's destructor.
        if (FCancel && FCancel->load(std::memory_order_relaxed))
            throw EClipCancelled();
        FSink.Write(Samples, Frames);
        FWritten += int64_t(Frames);
        // A Total of 0 gives no progress calls, which avoids a division by zero.
        if (FProgress && FTotal > 0)
            FProgress(double(FWritten) / double(FTotal));
    }
    // Writes zeros in blocks through Write, so silence is also cancellable and counted; a zero or
    // negative Frames writes nothing.
    void Silence(int64_t Frames) {
        const std::vector<int16_t> Zeros(BlockFrames * FChannels, 0);
        for (int64_t Left = Frames; Left > 0;) {
            const size_t Now = size_t(std::min<int64_t>(Left, BlockFrames));
            Write(Zeros.data(), Now);
            Left -= int64_t(Now);
        }
    }
    int64_t Written() const { return FWritten; }

private:
    TClipSink& FSink;
    size_t FChannels;
    int64_t FTotal;
    const TClipProgress& FProgress;
    const std::atomic<bool>* FCancel;
    int64_t FWritten = 0;
};

// Frames of a file at the clip's rate and channel count: exactly Frames from From on.
void CopyFrames(TSource& Sound, int64_t From, int64_t Frames, TClipStream& Stream) {
    const size_t Channels = size_t(Sound.Channels());
    std::vector<int16_t> Block(BlockFrames * Channels);
    int64_t Left = Frames;
    // A start past the end or a failed seek writes no audio, so the whole span becomes silence. A
    // source that ends early leaves Left over for the silence below. Reads never go past Frames,
    // so a longer source is cut.
    if (From < Sound.Frames() && Sound.Seek(From))
        while (Left > 0) {
            const size_t Got =
                Sound.Read(Block.data(), size_t(std::min<int64_t>(Left, BlockFrames)));
            if (Got == 0)
                break;
            Stream.Write(Block.data(), Got);
            Left -= int64_t(Got);
        }
    Stream.Silence(Left);
}

// Sample I of a frame of In channels as one of Out channels: a mono file fills every channel,
// a file with more channels is mixed down to mono; otherwise channel for channel.
float ChannelSample(const int16_t* Frame, size_t In, size_t Out, size_t Channel) {
    // Example: the stereo frame {1000, 3000} into one channel gives 2000; a mono frame into two
    // channels gives channel 0 twice; six channels into two take the first two.
    if (Out == 1 && In > 1) {
        float Sum = 0;
        for (size_t C = 0; C < In; ++C)
            Sum += Frame[C];
        return Sum / float(In);
    }
    return Frame[std::min(Channel, In - 1)];
}

struct TResamplerDeleter {
    // Lets unique_ptr free the converter with src_delete.
    void operator()(SRC_STATE* State) const { src_delete(State); }
};

// Frames of a file of another rate or channel count: the source's Needed frames from From on,
// converted, and exactly Frames of them written.
void ConvertFrames(TSource& Sound, int64_t From, int64_t Needed, int64_t Frames,
                   const TClipJob& Job, TClipStream& Stream) {
    const size_t In = size_t(Sound.Channels()), Out = size_t(Job.Channels);
    int Error = 0;
    // The converter works on Out channels: channels are mapped before resampling, so it never sees
    // the source's channel count.
    std::unique_ptr<SRC_STATE, TResamplerDeleter> State(
        src_new(SRC_SINC_MEDIUM_QUALITY, int(Out), &Error));
    if (!State)
        throw EClipError(QStringLiteral("De omzetting van de samplefrequentie start niet: %1.")
                             .arg(QString::fromUtf8(src_strerror(Error))));
    // Output frames per input frame, e.g. 48000 / 44100 ≈ 1.0884.
    const double Ratio = double(Job.Rate) / double(Sound.Rate());
    std::vector<int16_t> Raw(BlockFrames * In);
    std::vector<float> Input(BlockFrames * Out);
    // Room for one input block's output plus a margin: at that ratio, ceil(16384 × 1.0884) + 64 =
    // 17833 + 64 = 17897 frames.
    const size_t OutRoom = size_t(std::ceil(BlockFrames * Ratio)) + 64;
    std::vector<float> Output(OutRoom * Out);
    std::vector<int16_t> Samples(OutRoom * Out);
    int64_t Left = Frames;
    // Needed counts source frames at the source rate, and Frames counts clip frames at the job
    // rate. With a start past the end or a failed seek, nothing is read and the converter is only
    // flushed.
    int64_t ToRead = From < Sound.Frames() && Sound.Seek(From) ? Needed : 0;
    bool Ended = false;
    while (Left > 0 && !Ended) {
        size_t Got = 0;
        if (ToRead > 0) {
            Got = Sound.Read(Raw.data(), size_t(std::min<int64_t>(ToRead, BlockFrames)));
            // A read of 0 frames ends the input early, as for a file shorter than the piece.
            ToRead = Got == 0 ? 0 : ToRead - int64_t(Got);
        }
        for (size_t F = 0; F < Got; ++F)
            for (size_t C = 0; C < Out; ++C)
                Input[F * Out + C] = ChannelSample(&Raw[F * In], In, Out, C) / 32768.0f;
        SRC_DATA Data{};
        Data.data_in = Input.data();
        Data.input_frames = long(Got);
        Data.data_out = Output.data();
        Data.output_frames = long(OutRoom);
        // Once all Needed frames are read, every call tells the converter that the input has
        // ended, so that it gives up the frames it still holds.
        Data.end_of_input = ToRead == 0;
        Data.src_ratio = Ratio;
        // At the end of the input the converter gives what it holds over several calls.
        do {
            if (const int Failed = src_process(State.get(), &Data); Failed != 0)
                throw EClipError(QStringLiteral("De omzetting van de samplefrequentie mislukt: %1.")
                                     .arg(QString::fromUtf8(src_strerror(Failed))));
            // Output beyond Frames is dropped, so a converter that yields a few frames more never
            // lengthens the piece.
            const size_t Made = size_t(std::min<int64_t>(Data.output_frames_gen, Left));
            // Scales back to 16 bits, clipping values outside -1..1.
            src_float_to_short_array(Output.data(), Samples.data(), int(Made * Out));
            if (Made > 0)
                Stream.Write(Samples.data(), Made);
            Left -= int64_t(Made);
            // Advances past what the converter took, so the inner loop feeds it the rest of the
            // block before the next read.
            Data.data_in += Data.input_frames_used * long(Out);
            Data.input_frames -= Data.input_frames_used;
            // The end is reached when the converter, told that the input has ended, gives nothing
            // more.
            Ended = Data.end_of_input && Data.output_frames_gen == 0;
        } while (Left > 0 && !Ended && (Data.input_frames > 0 || Data.end_of_input));
    }
    // Pads with silence if the converter ran dry before Frames were written.
    Stream.Silence(Left);
}

} // namespace

std::optional<TClipFormat> ClipFormatOf(const QString& Target) {
    // Example: for a target named clip.FLAC, the lowered suffix flac maps to Flac.
    const QString Suffix = QFileInfo(Target).suffix().toLower();
    for (const TClipFormat Format : {TClipFormat::Wav, TClipFormat::Flac, TClipFormat::Mp3,
                                     TClipFormat::Ogg, TClipFormat::Opus})
        if (Suffix == ClipFormatName(Format))
            return Format;
    return std::nullopt;
}

QString ClipFormatName(TClipFormat Format) {
    switch (Format) {
    case TClipFormat::Wav:
        return QStringLiteral("wav");
    case TClipFormat::Flac:
        return QStringLiteral("flac");
    case TClipFormat::Mp3:
        return QStringLiteral("mp3");
    case TClipFormat::Ogg:
        return QStringLiteral("ogg");
    case TClipFormat::Opus:
        return QStringLiteral("opus");
    }
    // Reached only for a value outside the enum.
    return {};
}

int ClipKbps(TClipFormat Format) {
    switch (Format) {
    case TClipFormat::Mp3:
        return 128;
    case TClipFormat::Ogg:
        return 160;
    case TClipFormat::Opus:
        return 64;
    default:
        return 0;
    }
}

TSourceFormat ReadSourceFormat(const QString& Path) {
    // Opening a TSource throws EClipError for an unreadable file. Rate and channel count always
    // come from the sound library's view, also for a running WAV.
    const TSource Sound(Path);
    return {Sound.Rate(), Sound.Channels()};
}

int64_t ClipFrameAt(int64_t Ms, int Rate) {
    // Rounds half up for non-negative values: 7 ms at 44100 Hz is 308.7 frames, and (308700 + 500)
    // / 1000 = 309; 1 ms is 44.1 frames, giving 44.
    return (Ms * Rate + 500) / 1000;
}

TPendingFile::TPendingFile(const QString& Target) : FTarget(Target) {
    const QFileInfo Info(Target);
    // The temporary file sits in the target's folder, so that the link in Publish can give it the
    // target's name, and its name starts with a dot. Example: for /clips/a.wav it is
    // /clips/.a.wav. followed by 16 hex digits and .deel, where 64 random bits keep clips for the
    // same target apart.
    FPath = Info.absolutePath() + QStringLiteral("/.") + Info.fileName() +
            QStringLiteral(".%1.deel")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

TPendingFile::~TPendingFile() {
    // Before a successful Publish, this removes the unfinished file, also after an exception;
    // after Publish, only the already-removed temporary name is unlinked.
    if (!FPublished)
        ::unlink(FileName(FPath).c_str());
}

void TPendingFile::Publish() {
    // Synced before the link, so the target name never shows a file whose data is not yet on disk.
    if (!SyncPath(FPath, O_RDONLY))
        throw EClipError(QStringLiteral("Kan %1 niet naar de schijf schrijven: %2.")
                             .arg(FTarget, Reason(errno)));
    // A link fails when the name exists: nothing is overwritten, also not a file that appeared
    // while the clip was written.
    if (::link(FileName(FPath).c_str(), FileName(FTarget).c_str()) != 0)
        throw EClipError(
            errno == EEXIST ? QStringLiteral("Het bestand %1 bestaat al.").arg(FTarget)
                            : QStringLiteral("Kan %1 niet maken: %2.").arg(FTarget, Reason(errno)));
    // Set as soon as the target exists, so that Withdraw can remove it again.
    FPublished = true;
    ::unlink(FileName(FPath).c_str());
    // Syncs the folder so that the new name itself is kept on disk.
    SyncPath(QFileInfo(FTarget).absolutePath(), O_RDONLY | O_DIRECTORY);
}

void TPendingFile::Withdraw() {
    // Does nothing before a successful Publish.
    if (FPublished)
        ::unlink(FileName(FTarget).c_str());
}

int64_t WriteClip(const TClipJob& Job, const TPendingFile& Out, const TClipProgress& Progress,
                  const std::atomic<bool>* Cancel) {
    // Total is fixed by the job's length, not by the sum of the pieces.
    const int64_t Total = ClipFrameAt(Job.LengthMs, Job.Rate);
    // Every file is checked before the first frame is written.
    for (const TClipPiece& Piece : Job.Pieces)
        if (!Piece.Path.isEmpty())
            TSource Check(Piece.Path);
    const std::unique_ptr<TClipSink> Sink = OpenSink(Job, Out);
    TClipStream Stream(*Sink, Job, Total, Progress, Cancel);
    for (const TClipPiece& Piece : Job.Pieces) {
        // Both ends are rounded separately, so neighbouring pieces meet at one frame. Example:
        // with pieces 0..7 ms and 7..20 ms at 44100 Hz, the first ends and the second starts at
        // frame 309.
        const int64_t First = ClipFrameAt(Piece.ClipMs, Job.Rate);
        const int64_t Frames = ClipFrameAt(Piece.ClipMs + Piece.LengthMs, Job.Rate) - First;
        if (Piece.Path.isEmpty()) {
            Stream.Silence(Frames);
            continue;
        }
        const auto Sound = std::make_unique<TSource>(Piece.Path);
        // The source offset is rounded at the source's own rate, not the clip's.
        const int64_t From = ClipFrameAt(Piece.SourceMs, Sound->Rate());
        if (Sound->Rate() == Job.Rate && Sound->Channels() == Job.Channels)
            CopyFrames(*Sound, From, Frames, Stream);
        else
            ConvertFrames(*Sound, From,
                          ClipFrameAt(Piece.SourceMs + Piece.LengthMs, Sound->Rate()) - From,
                          Frames, Job, Stream);
    }
    // Pads any time that the pieces leave uncovered at the end; if they wrote more than Total, the
    // negative count writes nothing.
    Stream.Silence(Total - Stream.Written());
    // Reached only after every frame is written. An exception before this point leaves the sink's
    // destructor to close the file and TPendingFile to remove it.
    Sink->Finish();
    return Total;
}
