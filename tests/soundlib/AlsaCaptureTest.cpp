#include "CaptureHelpers.h"
#include "support/AlsaTestConfig.h"
#include "support/AudioCheck.h"
#include "support/PulseTestServer.h"

#include "soundlib/CaptureBackend.h"
#include "soundlib/FrameTimes.h"
#include "soundlib/bass.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Captures through the ALSA backend from ALSA's PulseAudio plug-in, which reads from the tests'
// private PulseAudio server (the PulseServer fixture): the path of a card, without a card.

using namespace std::chrono_literals;
using soundlib::TBackendChoice;

namespace {

class AlsaCapture : public testing::Test {
protected:
    static void SetUpTestSuite() { UseAlsaTestConfig(); }
    void SetUp() override { soundlib::ChooseCaptureBackend(TBackendChoice::Alsa); }
    void TearDown() override {
        BASS_Free();
        soundlib::ChooseCaptureBackend(TBackendChoice::Pulse);
    }
};

struct TListed {
    std::string Name;
    std::string Id;
};

std::vector<TListed> ListDevices() {
    std::vector<TListed> Devices;
    BASS_DEVICEINFO Info{};
    for (DWORD I = 0; BASS_RecordGetDeviceInfo(I, &Info); ++I)
        Devices.push_back({Info.name, Info.driver});
    return Devices;
}

bool Lists(const std::vector<TListed>& Devices, const std::string& Id) {
    return std::any_of(Devices.begin(), Devices.end(),
                       [&Id](const TListed& D) { return D.Id == Id; });
}

// What a channel's callback saw of the capture times: how far each block's first frame lay
// behind the moment the callback got it, at the most and at the least.
struct TTimed : TCollected {
    std::atomic<int64_t> MostBehind{0};
    std::atomic<int64_t> LeastBehind{INT64_MAX};

    static BOOL Proc(HRECORD Handle, const void* Buffer, DWORD Length, void* User) {
        auto* Self = static_cast<TTimed*>(User);
        const int64_t Behind = soundlib::RealtimeNanoseconds() - soundlib::BlockCaptureTime();
        Self->MostBehind = std::max(Self->MostBehind.load(), Behind);
        Self->LeastBehind = std::min(Self->LeastBehind.load(), Behind);
        return TCollected::Proc(Handle, Buffer, Length, User);
    }
};

} // namespace

// Which devices each choice lists and from where: auto takes the server while one answers and
// ALSA's devices without one; a name of the one backend is not a device of the other.
TEST_F(AlsaCapture, EachChoiceListsItsOwnDevices) {
    const std::string NoServer = "unix:/nonexistent/native";
    const struct {
        TBackendChoice Choice;
        std::string Server;
        std::string Kind;
        std::string Listed;   // among the devices
        std::string Unlisted; // not a device of this backend
        bool Opens;           // the listed device opens: the plug-in has a server to go to
    } Cases[] = {
        {TBackendChoice::Alsa, PulseServerAddress(), "alsa", "vantor_tone", "vantor_sine", true},
        {TBackendChoice::Pulse, PulseServerAddress(), "pulse", "vantor_sine", "vantor_tone", true},
        {TBackendChoice::Auto, PulseServerAddress(), "pulse", "vantor_sine", "vantor_tone", true},
        {TBackendChoice::Auto, NoServer, "alsa", "vantor_tone", "vantor_sine", false},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Kind + " via " + Case.Server);
        qputenv("PULSE_SERVER", Case.Server.c_str());
        soundlib::ChooseCaptureBackend(Case.Choice);
        const std::vector<TListed> Devices = ListDevices();
        EXPECT_EQ(soundlib::CaptureBackendKind(), Case.Kind);
        EXPECT_TRUE(Lists(Devices, Case.Listed));
        EXPECT_FALSE(Lists(Devices, Case.Unlisted));
        if (Case.Opens) {
            EXPECT_TRUE(soundlib::RecordInitNamed(Case.Listed.c_str()));
            EXPECT_TRUE(BASS_RecordFree());
        }
        EXPECT_FALSE(soundlib::RecordInitNamed(Case.Unlisted.c_str()));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    }
    qputenv("PULSE_SERVER", PulseServerAddress().c_str());
    soundlib::ChooseCaptureBackend(TBackendChoice::Alsa);
    const std::vector<TListed> Devices = ListDevices();
    const auto Tone = std::find_if(Devices.begin(), Devices.end(),
                                   [](const TListed& D) { return D.Id == "vantor_tone"; });
    ASSERT_NE(Tone, Devices.end());
    EXPECT_EQ(Tone->Name, "Vantor testtoon") << "the hint's description";
}

// A name that is no device, or a card that is not there, is a missing device: never another.
TEST_F(AlsaCapture, ANameNotFoundIsAMissingDevice) {
    for (const char* Name : {"vantor_missing", "hw:CARD=VantorGeen,DEV=0", ""}) {
        EXPECT_FALSE(soundlib::RecordInitNamed(Name)) << Name;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE) << Name;
    }
}

// Three seconds of the tone played in real time, through ALSA at the presets' rates and channel
// counts, as raw blocks and through an encoder; each block dated by the card's time stamp.
TEST_F(AlsaCapture, ThreeSecondsHoldTheToneAtEachFormat) {
    TPacedTone Tone;
    ASSERT_TRUE(Tone.Running());
    QTemporaryDir Dir;
    const struct {
        DWORD Rate;
        DWORD Channels;
        TStartFile* StartFile;
        const char* Options;
    } Cases[] = {
        {44100, 2, nullptr, nullptr},
        {48000, 1, BASS_Encode_MP3_StartFile, "-b 128"},
        {22050, 2, BASS_Encode_OGG_StartFile, "-b 96"},
    };
    ASSERT_TRUE(soundlib::RecordInitNamed("vantor_monitor"));
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::to_string(Case.Rate) + " Hz, " + std::to_string(Case.Channels));
        const std::string Path = (Dir.path() + "/" + QString::number(Case.Rate)).toStdString();
        TTimed Got;
        const auto Started = std::chrono::steady_clock::now();
        const HRECORD Channel = BASS_RecordStart(Case.Rate, Case.Channels, 0, TTimed::Proc, &Got);
        ASSERT_NE(Channel, 0u) << BASS_ErrorGetCode();
        const HENCODE Encoder =
            Case.StartFile ? Case.StartFile(Channel, Case.Options, BASS_UNICODE, Path.c_str()) : 0;
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(soundlib::ChannelDroppedBytes(Channel), 0u);
        ASSERT_TRUE(BASS_ChannelStop(Channel));
        const double Ran =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
        const double Captured = Got.Bytes / 2.0 / Case.Channels / Case.Rate;
        EXPECT_GT(Captured, Ran - 0.4);
        EXPECT_LT(Captured, Ran + 0.2);
        // A block reaches the callback within some tens of milliseconds of its capture.
        EXPECT_GT(Got.LeastBehind.load(), -20'000'000);
        EXPECT_LT(Got.MostBehind.load(), 500'000'000);

        TDecodedAudio Audio{int(Case.Channels), int(Case.Rate), {}};
        if (Encoder) {
            EXPECT_TRUE(BASS_Encode_Stop(Encoder));
            const auto Decoded = DecodeAudioFile(Path);
            ASSERT_TRUE(Decoded);
            Audio = *Decoded;
        } else {
            for (int16_t S : Got.Copy())
                Audio.Samples.push_back(S / 32768.0f);
        }
        EXPECT_EQ(Audio.Rate, int(Case.Rate));
        EXPECT_EQ(Audio.Channels, int(Case.Channels));
        EXPECT_NEAR(Audio.Seconds(), Captured, 0.2);
        for (int C = 0; C < Audio.Channels; ++C)
            EXPECT_NEAR(DominantFrequency(Audio, C), 1000, 25);
    }
}

// A device that stops delivering (the server under the plug-in hangs) stays alive while its
// last audio grows old, and delivers again once it goes on; stopping it meanwhile returns.
TEST_F(AlsaCapture, ADeviceThatStopsDeliveringIsStalledNotLost) {
    TPacedTone Tone;
    ASSERT_TRUE(soundlib::RecordInitNamed("vantor_monitor"));
    TCollected Got;
    const HRECORD Channel = BASS_RecordStart(44100, 2, 0, TCollected::Proc, &Got);
    ASSERT_NE(Channel, 0u);
    ASSERT_TRUE(WaitUntil([&] { return Got.Bytes > 0; }, 3s));
    EXPECT_LT(soundlib::ChannelMsSinceAudio(Channel), 500u);
    {
        THungPulseServer Hung;
        ASSERT_TRUE(Hung.Hung());
        EXPECT_TRUE(WaitUntil([&] { return soundlib::ChannelMsSinceAudio(Channel) > 1500; }, 4s));
        EXPECT_EQ(BASS_ChannelIsActive(Channel), BASS_ACTIVE_PLAYING);
    }
    const size_t Before = Got.Bytes;
    EXPECT_TRUE(WaitUntil([&] { return Got.Bytes > Before; }, 5s));
    EXPECT_TRUE(WaitUntil([&] { return soundlib::ChannelMsSinceAudio(Channel) < 500; }, 3s));
    const auto Stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(BASS_ChannelStop(Channel));
    EXPECT_LT(std::chrono::steady_clock::now() - Stopping, 1s);
}

// A device that goes away (the server under the plug-in dies) is a lost capture: the channel
// stops delivering, stop and the encoder's stop return with the file complete, and once the
// device is back the same opened device starts again.
TEST_F(AlsaCapture, ADeviceThatVanishesIsALostCaptureAndIsRetried) {
    QTemporaryDir Dir;
    const std::string Path = (Dir.path() + "/lost.mp3").toStdString();
    ASSERT_TRUE(soundlib::RecordInitNamed("vantor_tone"));
    TCollected Got;
    const auto [Channel, Encoder] = StartMp3Capture(Got, Path);
    ASSERT_NE(Channel, 0u);
    ASSERT_NE(Encoder, 0u);
    ASSERT_TRUE(WaitUntil([&] { return Got.Bytes > 0; }, 5s));
    KillPulseServer();
    EXPECT_TRUE(
        WaitUntil([&] { return BASS_ChannelIsActive(Channel) == BASS_ACTIVE_STOPPED; }, 3s));
    EXPECT_TRUE(BASS_ChannelStop(Channel));
    EXPECT_TRUE(BASS_Encode_Stop(Encoder));
    const auto Audio = DecodeAudioFile(Path);
    ASSERT_TRUE(Audio);
    EXPECT_NEAR(Audio->Seconds(), Got.Bytes / 4.0 / 44100, 0.1);
    EXPECT_NEAR(DominantFrequency(*Audio), 1000, 25);

    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, TCollected::Proc, &Got), 0u);
    ASSERT_TRUE(StartPulseServer());
    TCollected Again;
    const HRECORD Next = BASS_RecordStart(44100, 2, 0, TCollected::Proc, &Again);
    ASSERT_NE(Next, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(WaitUntil([&] { return Again.Bytes > 0; }, 5s));
    EXPECT_TRUE(BASS_ChannelStop(Next));
}

// A card whose buffer ran full: the capture is started again and goes on, and the audio lost
// is counted as dropped, which the recording reports.
TEST_F(AlsaCapture, AnOverrunIsRecoveredAndCountedAsDropped) {
    ASSERT_TRUE(soundlib::RecordInitNamed("vantor_overrun"));
    TCollected Got;
    const HRECORD Channel = BASS_RecordStart(48000, 2, 0, TCollected::Proc, &Got);
    ASSERT_NE(Channel, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(WaitUntil([&] { return soundlib::ChannelDroppedBytes(Channel) > 0; }, 3s));
    const size_t AtOverrun = Got.Bytes;
    EXPECT_TRUE(WaitUntil([&] { return Got.Bytes > AtOverrun + 48000 * 4 / 2; }, 3s))
        << "half a second more after the overrun";
    EXPECT_EQ(BASS_ChannelIsActive(Channel), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_ChannelStop(Channel));
    const std::vector<int16_t> Samples = Got.Copy();
    EXPECT_TRUE(std::any_of(Samples.begin(), Samples.end(), [](int16_t S) { return S > 4000; }))
        << "the device's tone came through";
}

// A device that hands out audio faster than real time (ALSA's "null" gives silence as fast as
// it is read) is held to real time: it cannot fill the disk with hours of silence a minute.
TEST_F(AlsaCapture, ADeviceFasterThanRealTimeIsHeldToRealTime) {
    ASSERT_TRUE(soundlib::RecordInitNamed("null"));
    // Only counted: a device let loose would bring gigabytes.
    std::atomic<size_t> Bytes{0};
    const auto Count = [](HRECORD, const void*, DWORD Length, void* User) -> BOOL {
        *static_cast<std::atomic<size_t>*>(User) += Length;
        return 1;
    };
    const auto Started = std::chrono::steady_clock::now();
    const HRECORD Channel = BASS_RecordStart(48000, 2, 0, Count, &Bytes);
    ASSERT_NE(Channel, 0u) << BASS_ErrorGetCode();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(soundlib::ChannelDroppedBytes(Channel), 0u) << "held back, not thrown away";
    ASSERT_TRUE(BASS_ChannelStop(Channel));
    const double Ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    const double Captured = Bytes / 4.0 / 48000;
    EXPECT_GT(Captured, 1.0);
    EXPECT_LT(Captured, Ran * 1.01 + 0.05);
}
