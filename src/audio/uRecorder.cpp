/*
 * Drives the sound library's capture into a TFileSink and keeps the times of each file. Start
 * opens the device, resets every per-recording field, opens a WAV sink before the channel starts
 * or an encoder sink right after, then starts the channel. RecordCallback and SwitchFile run on
 * the recording thread: they measure peaks and silence, count frames into FFileClock, append to
 * FAppending and, at an armed cut, move to the next file. PrepareCut, TakeCut and CancelCut run on
 * the calling thread and meet the recording thread only through FNext (set before arming),
 * FCutMade (under FCutMutex) and the atomics. Stop closes the channel before touching any of that
 * shared state.
 */
#include "audio/uRecorder.h"

#include "base/SystemReason.h"
#include "soundlib/CaptureBackend.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Makes the folder Path lies in; throws EFileError when it cannot be made.
void MakeFolderOf(const QString& Path) {
    // For a bare file name the folder is "."; an existing folder is no error, since
    // create_directories then makes nothing and leaves Made clear.
    const QString Folder = QFileInfo(Path).path();
    std::error_code Made;
    std::filesystem::create_directories(QFile::encodeName(Folder).toStdString(), Made);
    if (Made)
        throw EFileError(QStringLiteral("Kan map %1 niet maken: %2")
                             .arg(Folder, SystemReasonText(Made.value()))
                             .toStdString());
}

} // namespace

TRecorder::TRecorder(TClock Clock) : FClock(std::move(Clock)) {}

TRecorder::~TRecorder() {
    // The channel must close while the device it captures from is still open.
    if (FState == rsRecording)
        Stop();
    FreeDevice();
    if (FInited)
        BASS_Free();
}

bool TRecorder::InitOutput() {
    if (FInited)
        return true;
    // On failure FInited stays false, so the next call tries again.
    FInited = BASS_Init(0, 44100, 0, nullptr, nullptr) != 0;
    return FInited;
}

bool TRecorder::InitDevice(const TDeviceChoice& Device) {
    InitOutput();
    // Only one capture device is open at a time. When the new one fails to open, none is open and
    // FDevice still names the previous choice.
    if (FRecInited) {
        BASS_RecordFree();
        FRecInited = false;
    }
    const bool Opened = Device.Name.isEmpty()
                            ? BASS_RecordInit(Device.Number)
                            : soundlib::RecordInitNamed(Device.Name.toUtf8().constData());
    if (!Opened)
        return false;
    FRecInited = true;
    FDevice = Device;
    return true;
}

void TRecorder::FreeDevice() {
    if (FRecInited) {
        BASS_RecordFree();
        FRecInited = false;
    }
}

bool TRecorder::Start(const TPreset& P, const QString& FullPath) {
    // Starting while recording ends the running file first.
    if (FState == rsRecording)
        Stop();
    FNameTaken = false;
    FLeftEmptyFile = false;
    FStartError = 0;
    // Reopens the device last chosen, for instance after FreeDevice.
    if (!FRecInited && !InitDevice(FDevice)) {
        FStartError = BASS_ErrorGetCode();
        return false;
    }

    FChannels = P.Channels;
    FSampleRate = P.SampleRate;
    FSilentFrames.store(0, std::memory_order_relaxed);
    // Two bytes per sample, for example 44100 Hz stereo gives 176400 bytes a second.
    FBytesPerSecond = int64_t{P.SampleRate} * P.Channels * 2;
    FDroppedBytes = 0;
    FCurrentPath = FullPath;
    // May throw before any state changes to rsRecording.
    MakeFolderOf(FullPath);
    FFileClock = {};
    FFirstFrameTime.store(0, std::memory_order_relaxed);
    FCutPending = false;
    FCutMade.reset();
    FCutAtStop.reset();
    FLevelL.store(0.0f, std::memory_order_relaxed);
    FLevelR.store(0.0f, std::memory_order_relaxed);
    FSink.reset();

    // A file the recorder writes is there before the first block; an encoder is started on the
    // channel.
    const bool Encoded = IsEncodedFormat(P.Format);
    // The WAV sink must exist before the first block arrives. An encoder attaches to the channel,
    // so it is opened only once the channel exists.
    if (!Encoded && !OpenFile(P, FullPath, 0, 0))
        return false;
    // Set before BASS_RecordStart, because the callback may run as soon as the channel starts.
    FAppending = FSink.get();
    FChannel = TRecordChannel(BASS_RecordStart(
        static_cast<DWORD>(P.SampleRate), static_cast<DWORD>(P.Channels), 0, RecordCallback, this));
    // The WAV file then holds only its header, and FLeftEmptyFile stays true from OpenFile.
    if (!FChannel) {
        FStartError = BASS_ErrorGetCode();
        FAppending = nullptr;
        if (FSink)
            FSink->Finish();
        FSink.reset();
        return false;
    }
    FGapFrames = soundlib::ChannelGapFrames(FChannel.Get());
    if (Encoded && !OpenFile(P, FullPath, FChannel.Get(), 0)) {
        FStartError = BASS_ErrorGetCode();
        FChannel.Close();
        return false;
    }
    // A running recording has left no empty file behind.
    FLeftEmptyFile = false;
    FStartedAt = FClock();
    FState = rsRecording;
    return true;
}

bool TRecorder::OpenFile(const TPreset& P, const QString& FullPath, DWORD Channel, DWORD Flags) {
    TSinkOpening Opening;
    try {
        FSink = OpenFileSink(P, FullPath, Channel, Flags, Opening);
    } catch (const EFileError&) {
        // OpenFileSink sets Created before it throws on a failed header write, so this tells
        // whether a headerless or empty file remains.
        FLeftEmptyFile = Opening.Created;
        throw;
    }
    FNameTaken = Opening.NameTaken;
    // Until the recording runs.
    FLeftEmptyFile = FSink != nullptr;
    return FSink != nullptr;
}

void TRecorder::Stop() {
    if (FState != rsRecording)
        return;
    // Read before Close, because the count is gone once the channel is closed.
    FDroppedBytes = soundlib::ChannelDroppedBytes(FChannel.Get()); // unknown once stopped
    FChannel.Close();
    // No callback runs any more: a cut armed was made by now, or never will be.
    if (FCutPending) {
        FCutAtStop = TakeCut();
        if (!FCutAtStop)
            DiscardNextFile();
    }
    FCutPending = false;
    FAppending = nullptr;
    if (FSink)
        FSink->Finish();
    // After a cut, FFileClock counts only the next file.
    FLastFileTimes = FFileClock.Times(FSampleRate);
    FLevelL.store(0.0f, std::memory_order_relaxed);
    FLevelR.store(0.0f, std::memory_order_relaxed);
    FState = rsIdle;
}

bool TRecorder::GetLevels(float& L, float& R) const {
    if (FState != rsRecording) {
        L = R = 0.0f;
        return false;
    }
    L = FLevelL.load(std::memory_order_relaxed);
    R = FLevelR.load(std::memory_order_relaxed);
    return true;
}

void TRecorder::SetSilenceLevel(std::optional<int32_t> DbFs) {
    // The clock tick passes the level every time; it changes only with the settings.
    if (DbFs == FSilenceDb)
        return;
    FSilenceDb = DbFs;
    // For example, -50 dBFS gives ceil(32768 × 10^-2.5) = ceil(103.6) = 104. A threshold of 0
    // never counts anything as silent, because no peak is below 0.
    const int32_t Threshold =
        DbFs ? static_cast<int32_t>(std::ceil(32768.0 * std::pow(10.0, *DbFs / 20.0))) : 0;
    FSilenceThreshold.store(Threshold, std::memory_order_relaxed);
}

bool TRecorder::CaptureAlive() const {
    return FState == rsRecording && BASS_ChannelIsActive(FChannel.Get()) == BASS_ACTIVE_PLAYING;
}

QString TRecorder::WriteError() const {
    return FSink ? FSink->WriteError() : QString();
}

double TRecorder::DroppedSeconds() const {
    // Live from the channel while it runs; afterwards, the count Stop saved.
    const uint64_t Bytes =
        FState == rsRecording ? soundlib::ChannelDroppedBytes(FChannel.Get()) : FDroppedBytes;
    // Before any Start the rate is 0, and the result is 0 seconds.
    return FBytesPerSecond > 0 ? static_cast<double>(Bytes) / FBytesPerSecond : 0.0;
}

TRecorderSnapshot TRecorder::Snapshot() const {
    TRecorderSnapshot Now;
    Now.Recording = FState == rsRecording;
    Now.CaptureAlive = CaptureAlive();
    Now.WriteError = WriteError();
    Now.DroppedSeconds = DroppedSeconds();
    GetLevels(Now.LevelL, Now.LevelR);
    if (Now.Recording) {
        Now.SecondsWithoutAudio = soundlib::ChannelMsSinceAudio(FChannel.Get()) / 1000.0;
        Now.SilentSeconds =
            static_cast<double>(FSilentFrames.load(std::memory_order_relaxed)) / FSampleRate;
    }
    return Now;
}

BOOL RecordCallback(HRECORD, const void* Buffer, DWORD Length, void* User) {
    constexpr BOOL GoOn = -1; // all bits set
    auto* Self = static_cast<TRecorder*>(User);
    if (!Self)
        return GoOn;
    // Assumes 16-bit samples, two bytes each.
    const auto* Samples = static_cast<const int16_t*>(Buffer);
    const DWORD Count = Length / 2;
    int32_t Left = 0, Right = 0;
    if (Self->FChannels == 2) {
        // In stereo a trailing odd sample is skipped.
        for (DWORD I = 0; I + 1 < Count; I += 2) {
            Left = std::max(Left, std::abs(int32_t{Samples[I]}));
            Right = std::max(Right, std::abs(int32_t{Samples[I + 1]}));
        }
    } else {
        for (DWORD I = 0; I < Count; ++I)
            Left = std::max(Left, std::abs(int32_t{Samples[I]}));
        Right = Left;
    }
    // Scales the peak to 0..1; a peak of 32768 (the absolute value of -32768) gives exactly 1.0.
    Self->FLevelL.store(static_cast<float>(Left / 32768.0), std::memory_order_relaxed);
    Self->FLevelR.store(static_cast<float>(Right / 32768.0), std::memory_order_relaxed);
    // Silent while every channel stays below the level: one live channel is sound.
    if (std::max(Left, Right) < Self->FSilenceThreshold.load(std::memory_order_relaxed)) {
        const uint64_t Frames = Count / static_cast<DWORD>(std::max(1, Self->FChannels));
        // A plain load and store is enough here: only this thread writes the counter, except Start
        // before the channel runs.
        Self->FSilentFrames.store(Self->FSilentFrames.load(std::memory_order_relaxed) + Frames,
                                  std::memory_order_relaxed);
    } else {
        Self->FSilentFrames.store(0, std::memory_order_relaxed);
    }
    const uint64_t Frames = Count / static_cast<DWORD>(std::max(1, Self->FChannels));
    const int64_t Captured = soundlib::BlockCaptureTime();
    // For example, a stereo block of 17640 bytes is 4410 frames, which at 44100 Hz ends
    // 100,000,000 ns after its capture time.
    const int64_t End = Captured + static_cast<int64_t>(Frames) * 1'000'000'000 / Self->FSampleRate;
    TRecorder::TFileClock& Clock = Self->FFileClock;
    // After a cut, Start already holds CutTime, so the first block of the next file does not move
    // it.
    if (!Clock.Start) {
        Clock.Start = Captured;
        Self->FFirstFrameTime.store(Captured, std::memory_order_relaxed);
    }
    Clock.Frames += Frames;
    Clock.End = End;
    // A WAV file whose writes failed holds the audio up to there; an encoder's file is
    // counted as delivered.
    if (!Self->FAppending || Self->FAppending->Append(Buffer, Length)) {
        Clock.KeptFrames += Frames;
        Clock.KeptEnd = End;
    }
    return GoOn;
}

void CutCallback(uint32_t, int64_t CutTime, void* User) {
    static_cast<TRecorder*>(User)->SwitchFile(CutTime);
}

TFileTimes TRecorder::TFileClock::Times(int32_t Rate) const {
    TFileTimes T;
    T.Rate = Rate;
    if (!Start)
        return T;
    T.Start = *Start;
    T.Frames = KeptFrames;
    // When nothing was kept, the file ends where it starts.
    T.End = KeptFrames > 0 ? KeptEnd : *Start;
    // The card's clock against the wall clock, over the audio delivered: tenths of a
    // millisecond of timing noise weigh too much in less than a minute.
    constexpr int64_t ShortestForDrift = 60'000'000'000;
    const int64_t Wall = End - *Start;
    // Drift uses every delivered frame against the wall time. For example, 2,646,000 frames at
    // 44100 Hz (60 s) over 59.999 s of wall time gives about +16.7 ppm.
    if (Frames > 0 && Wall >= ShortestForDrift && Rate > 0)
        T.DriftPpm = (static_cast<double>(Frames) * 1e9 / Rate / Wall - 1.0) * 1e6;
    return T;
}

void TRecorder::SwitchFile(int64_t CutTime) {
    TCutMade Made;
    Made.Ended = FFileClock.Times(FSampleRate);
    Made.CutTime = CutTime;
    // The audio goes on without a break across the cut, though each block is dated on its own:
    // the file that ends ends where the next begins, to the nanosecond, unless its writes failed
    // before.
    if (FFileClock.Start && FFileClock.KeptFrames == FFileClock.Frames)
        Made.Ended.End = CutTime;
    // Completes a WAV header; an encoder sink does nothing here.
    if (FAppending)
        FAppending->EndAtCut();
    // PrepareCut set FNext before arming the cut, so it is complete here. The pointer is null when
    // the cut leaves no next file.
    FAppending = FNext.Sink.get();
    FFileClock = {};
    FFileClock.Start = CutTime;
    FFirstFrameTime.store(CutTime, std::memory_order_relaxed);
    // Only FCutMade is shared with TakeCut on the calling thread, so the lock covers just that one
    // store.
    std::lock_guard Lock(FCutMutex);
    FCutMade = Made;
}

bool TRecorder::PrepareCut(const std::optional<TPreset>& Next, const QString& NextPath,
                           int64_t At) {
    // Reset on every call, so a refusal further down gives no stale answer.
    FNameTaken = false;
    // Only one cut can be pending at a time.
    if (FState != rsRecording || FCutPending)
        return false;
    TNextFile Prepared;
    Prepared.Preset = Next;
    if (Next) {
        Prepared.Path = NextPath;
        MakeFolderOf(NextPath);
        // An encoder waits on the channel until the cut hands the audio to it.
        TSinkOpening Opening;
        // The encoder starts paused and gets audio only once the cut unpauses it.
        Prepared.Sink = OpenFileSink(*Next, NextPath, FChannel.Get(), BASS_ENCODE_PAUSE, Opening);
        FNameTaken = Opening.NameTaken;
        if (!Prepared.Sink)
            return false;
    }
    // In place before the cut is armed: the recording thread takes the next file from there.
    FNext = std::move(Prepared);
    const DWORD NextEncoder = FNext.Sink ? FNext.Sink->Encoder() : 0;
    // The next encoder is handed to the channel with the cut. If arming fails, the prepared file
    // is removed and the recording goes on unchanged.
    if (soundlib::ChannelArmCut(FChannel.Get(), At, NextEncoder, CutCallback, this) != BASS_OK) {
        DiscardNextFile();
        return false;
    }
    FCutPending = true;
    return true;
}

std::optional<TCutDone> TRecorder::TakeCut() {
    // A cut saved by Stop is told once, and then cleared.
    if (FCutAtStop)
        return std::exchange(FCutAtStop, std::nullopt);
    if (!FCutPending)
        return std::nullopt;
    std::optional<TCutMade> Made;
    {
        std::lock_guard Lock(FCutMutex);
        Made = std::exchange(FCutMade, std::nullopt);
    }
    if (!Made)
        return std::nullopt;
    TCutDone Done;
    Done.Ended = Made->Ended;
    Done.EndedPath = FCurrentPath;
    Done.EndedStartedAt = FStartedAt;
    Done.CutTime = Made->CutTime;
    // The recording thread completed the file at the cut; this only hears how it went.
    if (FSink) {
        // For WAV this only reads the result, because EndAtCut already completed the file. For an
        // encoder, Finish closes it.
        FSink->Finish();
        Done.EndedWriteError = FSink->WriteError();
    }
    FLastFileTimes = Made->Ended;
    // From now on the next file is the current one, or none when the cut had no next file.
    FSink = std::move(FNext.Sink);
    Done.NextPath = FNext.Path;
    FCurrentPath = FNext.Path;
    FNext = {};
    FCutPending = false;
    // CutTime is in nanoseconds; QDateTime takes milliseconds.
    FStartedAt = QDateTime::fromMSecsSinceEpoch(Made->CutTime / 1'000'000);
    return Done;
}

bool TRecorder::CancelCut() {
    // Disarming fails once the cut has been made; the cut then stays pending for TakeCut.
    if (!FCutPending || !soundlib::ChannelDisarmCut(FChannel.Get()))
        return false;
    DiscardNextFile();
    FCutPending = false;
    return true;
}

void TRecorder::DiscardNextFile() {
    if (FNext.Sink)
        FNext.Sink->Discard();
    FNext = {};
}

TFileTimes TRecorder::FileTimes() const {
    return FLastFileTimes;
}

std::optional<int64_t> TRecorder::FirstFrameTime() const {
    const int64_t Time = FFirstFrameTime.load(std::memory_order_relaxed);
    // A time of 0 means the current file has had no audio yet.
    return Time != 0 && FState == rsRecording ? std::optional(Time) : std::nullopt;
}
