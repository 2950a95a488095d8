#pragma once

#include <cstdint>

// The hour rule cuts every recording at the end of its clock hour, so none holds more audio than
// this: the store looks this far back for recordings that reach into a span, and the ledger lets
// a recording whose end was never written hold audio no longer than that either.
inline constexpr int64_t LongestRecordingMs = 3 * 3600 * 1000;
