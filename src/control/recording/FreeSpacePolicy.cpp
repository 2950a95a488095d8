/*
 * Reads free space on a volume and turns presets into the byte thresholds that the controller
 * warns and retries by.
 */
#include "control/recording/FreeSpacePolicy.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

int64_t VolumeFreeBytes(const QString& Folder) {
    std::filesystem::path Path = Folder.toStdString();
    std::error_code Error;
    // Walks up to the nearest existing ancestor and stops at a path with no relative part, such as
    // the root.
    while (!std::filesystem::exists(Path, Error) && Path.has_relative_path())
        Path = Path.parent_path();
    const auto Space = std::filesystem::space(Path, Error);
    if (Error)
        return -1;
    return static_cast<int64_t>(Space.available);
}

namespace FreeSpace {

int64_t HourBytes(const TPreset& P) {
    if (IsEncodedFormat(P.Format))
        return int64_t{P.Bitrate} * 1000 / 8 * 3600;
    // Two bytes per sample: 48000 Hz stereo gives 48000*2*2*3600 = 691,200,000 bytes.
    return int64_t{P.SampleRate} * P.Channels * 2 * 3600;
}

int64_t Needed(const std::optional<TPreset>& Running) {
    return std::max(Running ? HourBytes(*Running) : 0, OneGiB);
}

bool Low(int64_t FreeBytes, int64_t NeededBytes) {
    return FreeBytes >= 0 && FreeBytes < NeededBytes;
}

int64_t AwaitedForStart(int64_t FreeBytes) {
    return FreeBytes >= 0 && FreeBytes < ResumeBytes ? FreeBytes + ResumeBytes : 0;
}

} // namespace FreeSpace
