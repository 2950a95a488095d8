#include "soundlib/AlsaBackend.h"

#include "soundlib/FrameTimes.h"
#include "soundlib/bass.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace soundlib {

namespace {

using TPcm = std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)>;
using TPcmStatus = std::unique_ptr<snd_pcm_status_t, void (*)(snd_pcm_status_t*)>;

// What device -1 opens.
constexpr const char* DefaultPcm = "default";
// The card's own buffer: what the capture thread may fall behind before the card overruns.
constexpr unsigned BufferMicroseconds = 1'000'000;
// The longest the capture thread sleeps without looking whether it is asked to stop; a card
// that delivers nothing leaves it waiting this long at a time.
constexpr int PollLimitMs = 1000;
// A card delivers in real time, give or take its clock's error of some parts per million. A
// device that delivers faster (ALSA's "null" hands out silence as fast as it is read) is held to
// this much faster than real time, so that it cannot fill the disk with hours of audio a minute;
// and to a burst of this much audio at once, as a sound server behind ALSA that catches up.
constexpr double FastestPace = 1.01;
constexpr std::chrono::seconds LongestBurst{4};
// A capture lags the clock by some tens of milliseconds; a time stamp further off is not one of
// the wall clock (a card that stamps with another clock, a clock set meanwhile).
constexpr int64_t PlausibleLag = 2'000'000'000;

// One of ALSA's name hint texts, freed with free().
using THintText = std::unique_ptr<char, void (*)(void*)>;

THintText HintText(const void* Hint, const char* Id) {
    return THintText(snd_device_name_get_hint(Hint, Id), std::free);
}

// A hint's description on one line: ALSA puts the card and the device on lines of their own
// ("HDA Intel PCH, ALC887 Analog\nFront speakers").
std::string OneLine(const char* Text) {
    std::string Line(Text);
    for (size_t At = Line.find('\n'); At != std::string::npos; At = Line.find('\n', At))
        Line.replace(At, 1, " - ");
    return Line;
}

// ALSA's capture PCMs in the order of its name hints: those for input and those for both ways.
int ListPcms(std::vector<TSourceInfo>& Sources) {
    void** Hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &Hints) < 0)
        return BASS_ERROR_DRIVER;
    const std::unique_ptr<void*, int (*)(void**)> Owned(Hints, snd_device_name_free_hint);
    for (void** Hint = Hints; *Hint; ++Hint) {
        const THintText Name = HintText(*Hint, "NAME");
        const THintText Io = HintText(*Hint, "IOID");
        if (!Name || (Io && std::strcmp(Io.get(), "Input") != 0))
            continue;
        const THintText Description = HintText(*Hint, "DESC");
        Sources.push_back({Description ? OneLine(Description.get()) : Name.get(), Name.get(), true,
                           std::strcmp(Name.get(), DefaultPcm) == 0});
    }
    return BASS_OK;
}

// The library's code for a failed snd_pcm_open.
int OpenError(int Error) {
    switch (-Error) {
    case ENOENT: // no such PCM in the configuration, no such card
    case ENODEV:
    case ENXIO:
        return BASS_ERROR_DEVICE;
    case EBUSY:
        return BASS_ERROR_BUSY;
    default:
        return BASS_ERROR_NOTAVAIL;
    }
}

// Sets Pcm to interleaved 16-bit samples at Format, a buffer of BufferMicroseconds and periods
// of DeliveryPeriod, time stamps of the wall clock where it gives them, and prepares it; false
// when the device cannot capture at that format.
bool Configure(snd_pcm_t* Pcm, const TCaptureFormat& Format) {
    snd_pcm_hw_params_t* Hw = nullptr;
    snd_pcm_hw_params_alloca(&Hw);
    unsigned Buffer = BufferMicroseconds;
    unsigned Period = std::chrono::microseconds(DeliveryPeriod).count();
    // The rate exactly: a rate "near" it would record the file at a rate other than its header's.
    if (snd_pcm_hw_params_any(Pcm, Hw) < 0 ||
        snd_pcm_hw_params_set_access(Pcm, Hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(Pcm, Hw, SND_PCM_FORMAT_S16_LE) < 0 ||
        snd_pcm_hw_params_set_channels(Pcm, Hw, Format.Channels) < 0 ||
        snd_pcm_hw_params_set_rate(Pcm, Hw, Format.Rate, 0) < 0 ||
        snd_pcm_hw_params_set_buffer_time_near(Pcm, Hw, &Buffer, nullptr) < 0 ||
        snd_pcm_hw_params_set_period_time_near(Pcm, Hw, &Period, nullptr) < 0 ||
        snd_pcm_hw_params(Pcm, Hw) < 0)
        return false;
    snd_pcm_sw_params_t* Sw = nullptr;
    snd_pcm_sw_params_alloca(&Sw);
    // Time stamps of the wall clock where the device gives them; a device (or kernel) that
    // cannot still captures, its audio then dated when it is read (CaptureTimeOf).
    const bool Stamped =
        snd_pcm_sw_params_current(Pcm, Sw) >= 0 &&
        snd_pcm_sw_params_set_tstamp_mode(Pcm, Sw, SND_PCM_TSTAMP_ENABLE) >= 0 &&
        snd_pcm_sw_params_set_tstamp_type(Pcm, Sw, SND_PCM_TSTAMP_TYPE_GETTIMEOFDAY) >= 0 &&
        snd_pcm_sw_params(Pcm, Sw) >= 0;
    return Stamped || snd_pcm_sw_params_current(Pcm, Sw) >= 0; // the defaults stay in force
}

// Opens Name for capture at Format, through ALSA's plug conversion when the device cannot
// capture at Format itself (a card of 48 kHz only, a preset of 44.1 kHz). A card that another
// program holds fails at once rather than being waited for.
TPcm OpenPcm(const std::string& Name, const TCaptureFormat& Format, int& Error) {
    TPcm Pcm(nullptr, snd_pcm_close);
    std::vector<std::string> Names{Name};
    // A name holding quotes cannot be put in the plug's quotes; it is tried as it is.
    if (Name.find_first_of("\"\\") == std::string::npos)
        Names.push_back("plug:\"" + Name + "\"");
    for (const std::string& Candidate : Names) {
        snd_pcm_t* Opened = nullptr;
        if (const int Result =
                snd_pcm_open(&Opened, Candidate.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
            Result < 0) {
            Error = OpenError(Result);
            return Pcm;
        }
        Pcm.reset(Opened);
        if (Configure(Pcm.get(), Format)) {
            Error = BASS_OK;
            return Pcm;
        }
        Pcm.reset();
    }
    Error = BASS_ERROR_FORMAT;
    return Pcm;
}

// One capture: a thread of its own waits on the PCM's poll descriptors and moves what the card
// captured into the queue. It never waits for the recording thread.
class TAlsaStream : public TCaptureStream {
public:
    TAlsaStream(const TCaptureFormat& Format, TPcm Pcm);
    ~TAlsaStream() override;

    // Starts the card and the thread; BASS_OK or the error code.
    int Begin();

private:
    void Run();
    // Frames the capture may take now (see FastestPace); updated to the present moment.
    uint64_t Allowance();
    // Reads what the card holds, up to the allowance; false once the capture died.
    bool ReadAvailable();
    // After a read that failed with Error: an overrun is counted as dropped audio and the card
    // started again. False when the card is gone.
    bool Recover(int Error);
    // When the first of the Frames just read entered the card, from the card's time stamp and
    // what it holds besides; none when the stamp cannot be trusted. Asked after a read, not
    // before: a read that finds nothing asks nothing.
    std::optional<int64_t> CaptureTimeOf(int64_t Frames);

    TPcm FPcm;
    TPcmStatus FStatus{nullptr, snd_pcm_status_free};
    int FStopFd;
    const uint64_t FPeriodFrames;
    std::vector<int16_t> FBlock;                    // the thread's
    std::chrono::steady_clock::time_point FRead;    // the thread's: when the card was last emptied
    double FAllowance = 0;                          // the thread's: frames it may take
    std::chrono::steady_clock::time_point FAllowed; // the thread's: when FAllowance was counted
    std::thread FThread;
};

TAlsaStream::TAlsaStream(const TCaptureFormat& Format, TPcm Pcm)
    : TCaptureStream(Format), FPcm(std::move(Pcm)), FStopFd(::eventfd(0, EFD_CLOEXEC)),
      FPeriodFrames(uint64_t{Format.Rate} * DeliveryPeriod.count() / 1000),
      FBlock(size_t{Format.Rate} * LongestDelivery.count() / 1000 * Format.Channels) {
    snd_pcm_status_t* Status = nullptr;
    if (snd_pcm_status_malloc(&Status) == 0)
        FStatus.reset(Status);
}

TAlsaStream::~TAlsaStream() {
    if (FThread.joinable()) {
        const uint64_t One = 1;
        // An eventfd's counter takes the write unless it would overflow, which one write
        // cannot make it do.
        [[maybe_unused]] const ssize_t Written = ::write(FStopFd, &One, sizeof One);
        FThread.join();
    }
    if (FStopFd >= 0)
        ::close(FStopFd);
}

int TAlsaStream::Begin() {
    if (FStopFd < 0 || !FStatus)
        return BASS_ERROR_MEM;
    if (snd_pcm_start(FPcm.get()) < 0)
        return BASS_ERROR_NOTAVAIL;
    FRead = FAllowed = std::chrono::steady_clock::now();
    FThread = std::thread(&TAlsaStream::Run, this);
    return BASS_OK;
}

void TAlsaStream::Run() {
    const int Count = snd_pcm_poll_descriptors_count(FPcm.get());
    std::vector<pollfd> Fds(static_cast<size_t>(std::max(Count, 0)) + 1);
    Fds[0] = {FStopFd, POLLIN, 0};
    if (Count <= 0 || snd_pcm_poll_descriptors(FPcm.get(), &Fds[1], Count) != Count) {
        MarkDead();
        return;
    }
    for (;;) {
        // Ahead of real time: only the stop is waited for, until a period may be taken again.
        const bool Ahead = Allowance() < FPeriodFrames;
        const int Ready = ::poll(Fds.data(), Ahead ? 1 : Fds.size(),
                                 Ahead ? int(DeliveryPeriod.count()) : PollLimitMs);
        if (Ready < 0 && errno != EINTR) {
            MarkDead();
            return;
        }
        if (Fds[0].revents != 0)
            return; // asked to stop
        // A card that stops delivering lets the poll run out: the capture stays alive while
        // its last audio grows old, which the recording notices.
        if (Ready <= 0 || Ahead)
            continue;
        unsigned short Events = 0;
        if (snd_pcm_poll_descriptors_revents(FPcm.get(), &Fds[1], Count, &Events) < 0 ||
            !ReadAvailable()) {
            MarkDead();
            return;
        }
    }
}

uint64_t TAlsaStream::Allowance() {
    const auto Now = std::chrono::steady_clock::now();
    const double Passed = std::chrono::duration<double>(Now - FAllowed).count();
    FAllowed = Now;
    FAllowance = std::min(FAllowance + Passed * Format().Rate * FastestPace,
                          double(Format().Rate) * LongestBurst.count());
    return static_cast<uint64_t>(FAllowance);
}

bool TAlsaStream::ReadAvailable() {
    const size_t FrameBytes = Format().FrameBytes();
    const auto BlockFrames = static_cast<uint64_t>(FBlock.size() / Format().Channels);
    for (;;) {
        // Taken a period at least at a time: a device ahead of real time would otherwise be
        // read a few frames at a time, as fast as the allowance grows.
        const uint64_t Wanted = std::min(BlockFrames, Allowance());
        if (Wanted < FPeriodFrames)
            return true;
        const snd_pcm_sframes_t Got = snd_pcm_readi(FPcm.get(), FBlock.data(), Wanted);
        if (Got == -EAGAIN || Got == 0) {
            FRead = std::chrono::steady_clock::now();
            return true;
        }
        if (Got < 0) {
            if (!Recover(static_cast<int>(Got)))
                return false;
            continue;
        }
        FAllowance -= double(Got);
        Deliver(FBlock.data(), static_cast<size_t>(Got) * FrameBytes, CaptureTimeOf(Got));
    }
}

bool TAlsaStream::Recover(int Error) {
    // A card unplugged: the capture is lost, and the recording opens the device again.
    if (Error == -ENODEV || Error == -EBADFD)
        return false;
    if (Error == -EPIPE) {
        // The card's buffer ran full: everything it captured since it was last emptied is gone.
        const auto Lost = std::chrono::steady_clock::now() - FRead;
        const auto Frames =
            static_cast<uint64_t>(std::chrono::duration<double>(Lost).count() * Format().Rate);
        CountDropped(Frames * Format().FrameBytes());
    }
    if (snd_pcm_recover(FPcm.get(), Error, 1) < 0)
        return false;
    FRead = std::chrono::steady_clock::now();
    // After an overrun the card waits, prepared, to be started again; after a resume it runs.
    return snd_pcm_state(FPcm.get()) != SND_PCM_STATE_PREPARED || snd_pcm_start(FPcm.get()) >= 0;
}

std::optional<int64_t> TAlsaStream::CaptureTimeOf(int64_t Frames) {
    if (snd_pcm_status(FPcm.get(), FStatus.get()) < 0)
        return std::nullopt;
    snd_htimestamp_t Stamp{};
    snd_pcm_status_get_htstamp(FStatus.get(), &Stamp);
    if (Stamp.tv_sec == 0 && Stamp.tv_nsec == 0)
        return std::nullopt;
    // The delay: what the card captured but was not read yet, on top of the frames just read.
    const int64_t Behind = snd_pcm_status_get_delay(FStatus.get()) + Frames;
    const int64_t Captured = int64_t{Stamp.tv_sec} * 1'000'000'000 + Stamp.tv_nsec -
                             Behind * 1'000'000'000 / Format().Rate;
    if (std::abs(RealtimeNanoseconds() - Captured) > PlausibleLag)
        return std::nullopt; // counted on from the blocks before
    return Captured;
}

class TAlsaDevice : public TCaptureDevice {
public:
    explicit TAlsaDevice(std::string Name) : FName(std::move(Name)) {}

    std::unique_ptr<TCaptureStream> Start(const TCaptureFormat& Format, int& Error) override {
        TPcm Pcm = OpenPcm(FName, Format, Error);
        if (!Pcm)
            return nullptr;
        auto Stream = std::make_unique<TAlsaStream>(Format, std::move(Pcm));
        Error = Stream->Begin();
        return Error == BASS_OK ? std::move(Stream) : nullptr;
    }

private:
    std::string FName;
};

class TAlsaBackend : public TCaptureBackend {
public:
    int ListSources(std::vector<TSourceInfo>& Sources) override { return ListPcms(Sources); }

    std::unique_ptr<TCaptureDevice> Open(int Device, int& Error) override {
        if (Device < 0)
            return OpenNamed(DefaultPcm, Error);
        std::vector<TSourceInfo> Sources;
        Error = ListPcms(Sources);
        if (Error != BASS_OK)
            return nullptr;
        if (static_cast<size_t>(Device) >= Sources.size()) {
            Error = BASS_ERROR_DEVICE;
            return nullptr;
        }
        return OpenNamed(Sources[Device].Id, Error);
    }

    std::unique_ptr<TCaptureDevice> OpenNamed(const std::string& Name, int& Error) override {
        // Opened and closed once, so that a name ALSA does not know, or a card that is not
        // there, is told now rather than at the first start.
        snd_pcm_t* Probe = nullptr;
        const int Result =
            snd_pcm_open(&Probe, Name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (Result >= 0)
            snd_pcm_close(Probe);
        // A card another program holds is there: its starts fail until it is free.
        Error = Result >= 0 || Result == -EBUSY ? BASS_OK : OpenError(Result);
        return Error == BASS_OK ? std::make_unique<TAlsaDevice>(Name) : nullptr;
    }

    std::string Kind() const override { return "alsa"; }
};

// ALSA's own messages, which it writes to standard error: a card that is missing would repeat
// them at every retry, beside the program's own report of it.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

} // namespace

std::unique_ptr<TCaptureBackend> CreateAlsaBackend() {
    snd_lib_error_set_handler(Quiet);
    return std::make_unique<TAlsaBackend>();
}

} // namespace soundlib
