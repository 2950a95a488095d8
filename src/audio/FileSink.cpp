#include "audio/FileSink.h"

#include "audio/WavFormat.h"
#include "base/SystemReason.h"
#include "soundlib/Encoder.h"
#include "soundlib/OutputFile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

QString WriteFailure(const QString& Path, int Errno) {
    return QStringLiteral("Kan niet schrijven naar bestand %1: %2")
        .arg(Path, SystemReasonText(Errno));
}

// A WAV file the recorder writes: the header first, then every block as it comes, and at the
// end the sizes into the header.
class TWavSink final : public TFileSink {
public:
    TWavSink(std::unique_ptr<soundlib::TOutputFile> File, QString Path, int32_t Channels)
        : FFile(std::move(File)), FPath(std::move(Path)),
          FBlockAlign(int64_t{std::max(Channels, 1)} * 2) {}

    bool Append(const void* Buffer, DWORD Length) override {
        if (!FFile || FFile->Failed())
            return false;
        const size_t Written = FFile->Write(Buffer, Length);
        if (Written == Length) {
            FBytes += Length;
            return true;
        }
        // The disk is full or gone: stop appending. Keep the whole frames that reached the
        // file, so that the completed header describes exactly what is on disk.
        const int64_t Kept = (FBytes + static_cast<int64_t>(Written)) / FBlockAlign * FBlockAlign;
        FBytes = FFile->Truncate(WavHeaderBytes + Kept) ? Kept : FBytes + Written;
        FErrno.store(FFile->Errno(), std::memory_order_release);
        return false;
    }
    void EndAtCut() override { Complete(); }
    bool Finish() override {
        Complete();
        return FErrno.load(std::memory_order_acquire) == 0;
    }
    QString WriteError() const override {
        const int Errno = FErrno.load(std::memory_order_acquire);
        return Errno != 0 ? WriteFailure(FPath, Errno) : QString();
    }
    DWORD Encoder() const override { return 0; }
    void Discard() override {
        if (FFile)
            FFile->Close();
        FFile.reset();
        QFile::remove(FPath);
    }

private:
    void Complete() {
        if (!FFile)
            return;
        for (const TWavSizeField& Field : WavSizeFields(FBytes))
            FFile->WriteAt(Field.Offset, Field.Bytes.data(), Field.Bytes.size());
        // The first failure is the one to tell: a close after a failed write fails as well.
        if (!FFile->Close() && FErrno.load(std::memory_order_relaxed) == 0)
            FErrno.store(FFile->Errno(), std::memory_order_release);
        FFile.reset();
    }

    std::unique_ptr<soundlib::TOutputFile> FFile;
    const QString FPath;
    const int64_t FBlockAlign;
    int64_t FBytes = 0; // of audio, written by the recording thread while the channel runs
    // errno of the first failed write or of the close; 0 when none. Read by any thread.
    std::atomic<int> FErrno{0};
};

// The file of an encoder on the channel: the sound library feeds it and completes it at a cut;
// closing the encoder completes it at a stop and tells whether writing failed.
class TEncoderSink final : public TFileSink {
public:
    TEncoderSink(TEncoderHandle Encoder, QString Path)
        : FEncoder(std::move(Encoder)), FPath(std::move(Path)) {}

    // Counted as delivered: the encoder takes the block from the channel itself.
    bool Append(const void*, DWORD) override { return true; }
    void EndAtCut() override {}
    bool Finish() override {
        if (FEncoder)
            FFailed = !FEncoder.Close();
        return !FFailed;
    }
    QString WriteError() const override {
        const bool Failed =
            FFailed || (FEncoder && BASS_Encode_IsActive(FEncoder.Get()) == BASS_ACTIVE_STOPPED);
        return Failed ? QStringLiteral("Kan niet schrijven naar bestand %1").arg(FPath) : QString();
    }
    DWORD Encoder() const override { return FEncoder.Get(); }
    void Discard() override {
        FEncoder.Close();
        QFile::remove(FPath);
    }

private:
    TEncoderHandle FEncoder;
    const QString FPath;
    bool FFailed = false;
};

TEncoderHandle StartEncoder(const TPreset& P, const QString& Path, DWORD Channel, DWORD Flags) {
    const QByteArray File = Path.toUtf8();
    const auto StartWith = [&](auto* StartFile, const QString& Options) {
        return TEncoderHandle(StartFile(Channel, Options.toLocal8Bit().constData(),
                                        BASS_UNICODE | Flags, File.constData()));
    };
    switch (P.Format) {
    case afMP3:
        return StartWith(BASS_Encode_MP3_StartFile, QStringLiteral("-b %1").arg(P.Bitrate));
    case afOGG:
        return StartWith(BASS_Encode_OGG_StartFile, QStringLiteral("-b %1").arg(P.Bitrate));
    case afOPUS:
        return StartWith(BASS_Encode_OPUS_StartFile, QStringLiteral("--bitrate %1").arg(P.Bitrate));
    case afWAV:
        break;
    }
    return TEncoderHandle();
}

} // namespace

std::unique_ptr<TFileSink> OpenFileSink(const TPreset& P, const QString& Path, DWORD Channel,
                                        DWORD EncoderFlags, TSinkOpening& Opening) {
    Opening = {};
    if (IsEncodedFormat(P.Format)) {
        TEncoderHandle Encoder = StartEncoder(P, Path, Channel, EncoderFlags);
        if (!Encoder) {
            Opening.NameTaken = soundlib::LastEncodeFileErrno() == EEXIST;
            return nullptr;
        }
        Opening.Created = true;
        return std::make_unique<TEncoderSink>(std::move(Encoder), Path);
    }
    int Errno = 0;
    std::unique_ptr<soundlib::TOutputFile> File =
        soundlib::TOutputFile::Create(Path.toStdString(), Errno);
    Opening.NameTaken = Errno == EEXIST;
    if (Opening.NameTaken)
        return nullptr;
    if (!File)
        throw EFileError(QStringLiteral("Kan bestand %1 niet aanmaken: %2")
                             .arg(Path, SystemReasonText(Errno))
                             .toStdString());
    Opening.Created = true;
    const TWavHeader Header =
        MakeWavHeader({static_cast<uint16_t>(P.Channels), static_cast<uint32_t>(P.SampleRate)}, 0);
    if (File->Write(Header.data(), Header.size()) != Header.size()) {
        const int HeaderErrno = File->Errno();
        File->Close();
        throw EFileError(WriteFailure(Path, HeaderErrno).toStdString());
    }
    return std::make_unique<TWavSink>(std::move(File), Path, P.Channels);
}
