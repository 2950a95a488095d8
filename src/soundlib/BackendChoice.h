#pragma once

#include "soundlib/CaptureBackend.h"

#include <memory>

namespace soundlib {

// The backend of Choice. Auto decides at its first listing or opening: the sound server when one
// answers then, else ALSA, for as long as it lives. Deciding again later could move a running
// recorder from the server to the card underneath it while the server restarts.
std::unique_ptr<TCaptureBackend> CreateCaptureBackend(TBackendChoice Choice);

} // namespace soundlib
