#include "soundlib/BackendChoice.h"

#include "soundlib/AlsaBackend.h"
#include "soundlib/PulseBackend.h"

namespace soundlib {

namespace {

// The sound server when one answers, else ALSA. A device name of the one is not one of the
// other (a server's source name, an ALSA PCM name), so a device chosen by name is never
// silently taken from the other backend.
class TAutoBackend : public TCaptureBackend {
public:
    int ListSources(std::vector<TSourceInfo>& Sources) override {
        return Ask([&Sources](TCaptureBackend& B) { return B.ListSources(Sources); });
    }

    std::unique_ptr<TCaptureDevice> Open(int Device, int& Error) override {
        std::unique_ptr<TCaptureDevice> Opened;
        Error = Ask([&](TCaptureBackend& B) {
            int Result = BASS_OK;
            Opened = B.Open(Device, Result);
            return Result;
        });
        return Opened;
    }

    std::unique_ptr<TCaptureDevice> OpenNamed(const std::string& Name, int& Error) override {
        std::unique_ptr<TCaptureDevice> Opened;
        Error = Ask([&](TCaptureBackend& B) {
            int Result = BASS_OK;
            Opened = B.OpenNamed(Name, Result);
            return Result;
        });
        return Opened;
    }

    std::string Kind() const override { return (FChosen ? *FChosen : *FPulse).Kind(); }

private:
    // Call on the backend chosen; the first time on the server's, or on ALSA's when no server
    // answers (BASS_ERROR_DRIVER).
    template <class TCall> int Ask(TCall Call) {
        if (FChosen)
            return Call(*FChosen);
        const int Error = Call(*FPulse);
        if (Error != BASS_ERROR_DRIVER) {
            FChosen = FPulse.get();
            return Error;
        }
        FChosen = FAlsa.get();
        return Call(*FAlsa);
    }

    std::unique_ptr<TCaptureBackend> FPulse = CreatePulseBackend();
    std::unique_ptr<TCaptureBackend> FAlsa = CreateAlsaBackend();
    TCaptureBackend* FChosen = nullptr;
};

} // namespace

std::unique_ptr<TCaptureBackend> CreateCaptureBackend(TBackendChoice Choice) {
    switch (Choice) {
    case TBackendChoice::Pulse:
        return CreatePulseBackend();
    case TBackendChoice::Alsa:
        return CreateAlsaBackend();
    case TBackendChoice::Auto:
        break;
    }
    return std::make_unique<TAutoBackend>();
}

} // namespace soundlib
