/*
 * Implements the library's C calls by forwarding each one to the single TLibrary instance and
 * turning the code it returns into the call's result and a per-thread last error. Start and query
 * calls go through Outcome, which records every code, success included. Stop and release calls go
 * through Released, which records only failures. The two IsActive calls store the code directly.
 * The three encoder starts share EncodeStart, which also keeps the file errno of the start. The
 * soundlib calls at the end forward to the same library and leave the error code alone, except
 * RecordInitNamed.
 */
#include "soundlib/bass.h"

#include "soundlib/Library.h"

using soundlib::TLibrary;

namespace {

// Per thread, so a code set on the recording thread or another caller's thread never shows up in
// this thread's BASS_ErrorGetCode.
thread_local int LastError = BASS_OK;
thread_local int LastFileErrno = 0; // of the last encoder start

// Records the outcome of a call for BASS_ErrorGetCode and gives its result: Value on
// success, 0 on failure.
template <typename T> T Outcome(int Error, T Value) {
    LastError = Error;
    // For example, Outcome(BASS_ERROR_HANDLE, Handle) sets the code to 5 and returns 0 whatever
    // Handle holds.
    return Error == BASS_OK ? Value : T{0};
}

// The stop and release calls set the error code only when they fail. Their callers do not
// look at their result, and a caller that cleans up after a failed call (a channel stopped
// because its encoder did not start) still reads that call's code afterwards.
BOOL Released(int Error) {
    if (Error != BASS_OK)
        LastError = Error;
    return Error == BASS_OK;
}

TLibrary& Library() {
    return TLibrary::Instance();
}

HENCODE EncodeStart(soundlib::TEncoderKind Kind, DWORD Handle, const char* Options, DWORD Flags,
                    const char* Filename) {
    HENCODE Encoder = 0;
    // Cleared before each start, so a start that fails without touching a file reports 0 rather
    // than the errno of an earlier start.
    LastFileErrno = 0;
    const int Error =
        Library().EncodeStart(Kind, Handle, Options, Flags, Filename, Encoder, LastFileErrno);
    return Outcome(Error, Encoder);
}

} // namespace

BOOL BASS_Init(int device, DWORD, DWORD, void*, const void*) {
    return Outcome(Library().Init(device), BOOL{1});
}

BOOL BASS_Free() {
    return Released(Library().Free());
}

BOOL BASS_RecordInit(int device) {
    return Outcome(Library().RecordInit(device), BOOL{1});
}

BOOL BASS_RecordFree() {
    return Released(Library().RecordFree());
}

BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
    // A null info fails with BASS_ERROR_ILLPARAM without reaching the library.
    if (!info)
        return Outcome(BASS_ERROR_ILLPARAM, BOOL{1});
    return Outcome(Library().GetDeviceInfo(device, *info), BOOL{1});
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user) {
    HRECORD Handle = 0;
    // The braces build the format argument from rate and channel count. On failure Outcome returns
    // 0 even if Handle was set.
    const int Error = Library().RecordStart({freq, chans}, flags, proc, user, Handle);
    return Outcome(Error, Handle);
}

BOOL BASS_ChannelStop(DWORD handle) {
    return Released(Library().ChannelStop(handle));
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    DWORD State = BASS_ACTIVE_STOPPED;
    // Unlike the stop calls, this query writes the code even on success, so a failed start's code
    // no longer survives a later activity check.
    LastError = Library().ChannelIsActive(handle, State);
    return State;
}

HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char* options, DWORD flags,
                                  const char* filename) {
    return EncodeStart(soundlib::TEncoderKind::Mp3, handle, options, flags, filename);
}

HENCODE BASS_Encode_OGG_StartFile(DWORD handle, const char* options, DWORD flags,
                                  const char* filename) {
    return EncodeStart(soundlib::TEncoderKind::Ogg, handle, options, flags, filename);
}

HENCODE BASS_Encode_OPUS_StartFile(DWORD handle, const char* options, DWORD flags,
                                   const char* filename) {
    return EncodeStart(soundlib::TEncoderKind::Opus, handle, options, flags, filename);
}

BOOL BASS_Encode_Stop(DWORD handle) {
    return Released(Library().EncodeStop(handle));
}

DWORD BASS_Encode_IsActive(DWORD handle) {
    DWORD State = BASS_ACTIVE_STOPPED;
    LastError = Library().EncodeIsActive(handle, State);
    return State;
}

int BASS_ErrorGetCode() {
    return LastError;
}

namespace soundlib {

void InstallCaptureBackend(std::unique_ptr<TCaptureBackend> Backend) {
    Library().InstallBackend(std::move(Backend));
}

void ChooseCaptureBackend(TBackendChoice Choice) {
    Library().ChooseBackend(Choice);
}

std::string CaptureBackendKind() {
    return Library().BackendKind();
}

BOOL RecordInitNamed(const char* Name) {
    // A null name is passed on as an empty string.
    return Outcome(Library().RecordInitNamed(Name ? Name : ""), BOOL{1});
}

int LastEncodeFileErrno() {
    return LastFileErrno;
}

uint64_t ChannelDroppedBytes(uint32_t Handle) {
    return Library().DroppedBytes(Handle);
}

uint64_t ChannelMsSinceAudio(uint32_t Handle) {
    return Library().MsSinceAudio(Handle);
}

uint64_t ChannelGapFrames(uint32_t Handle) {
    return Library().GapFrames(Handle);
}

int ChannelArmCut(uint32_t Handle, int64_t At, uint32_t NextEncoder, CUTPROC* Proc, void* User) {
    return Library().ArmCut(Handle, At, NextEncoder, Proc, User);
}

bool ChannelDisarmCut(uint32_t Handle) {
    return Library().DisarmCut(Handle);
}

} // namespace soundlib
