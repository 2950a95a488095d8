#pragma once

#include "soundlib/CaptureBackend.h"

#include <memory>

namespace soundlib {

// Captures straight from ALSA, without a sound server: for a recorder in a rack whose system
// service runs with no desktop. Devices are ALSA's capture PCMs as its name hints list them
// (every card's hw:, plughw:, dsnoop: … names and those of the configuration); -1 is ALSA's
// "default". Any other PCM name ALSA knows may be opened by name.
std::unique_ptr<TCaptureBackend> CreateAlsaBackend();

} // namespace soundlib
