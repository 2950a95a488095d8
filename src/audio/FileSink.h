#pragma once

#include "audio/SoundHandle.h"
#include "base/uTypes.h"

#include <QString>
#include <memory>
#include <stdexcept>

// An error of the file layer; what() names the path and the system's reason (UTF-8, Dutch).
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file a recording's audio goes into: a WAV file the recorder writes itself, or the file of
// an encoder that the sound library feeds from the channel.
//
// Threads: the recorder's calling thread makes, finishes and discards a sink; while it is the
// file of a running channel, the sound library's recording thread calls Append and EndAtCut,
// and the calling thread only WriteError.
class TFileSink {
public:
    virtual ~TFileSink() = default;

    // Recording thread: one block of the channel's audio; false when it did not reach the file.
    virtual bool Append(const void* Buffer, DWORD Length) = 0;
    // Recording thread, at a cut that ends this file: completes what the recorder wrote itself.
    virtual void EndAtCut() = 0;
    // Completes the file once the channel no longer feeds it; false when writing it failed.
    // Later calls only tell again how it went.
    virtual bool Finish() = 0;
    // Why writing the file failed, in Dutch (with the system's reason where it is known);
    // empty when every write succeeded.
    virtual QString WriteError() const = 0;
    // The encoder a cut hands the audio to; 0 for a file the recorder writes itself.
    virtual DWORD Encoder() const = 0;
    // Closes the file and removes it: it was made a moment ago and holds no audio.
    virtual void Discard() = 0;
};

// What the making of a file came to besides the sink.
struct TSinkOpening {
    bool NameTaken = false; // a file of that name was there; it is left as it is
    bool Created = false;   // the file was made, though it may hold nothing (see OpenFileSink)
};

// Makes the file of P at Path: a WAV file with its header, or P's encoder on Channel, started
// with EncoderFlags. Null when the name is taken or the encoder does not start (the sound
// library's error code tells why). Throws EFileError when a WAV file cannot be made or its
// header cannot be written; Opening.Created then says whether the file was left behind.
std::unique_ptr<TFileSink> OpenFileSink(const TPreset& P, const QString& Path, DWORD Channel,
                                        DWORD EncoderFlags, TSinkOpening& Opening);
