#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

class TLogData;

// What a check of the seals found wrong with one recording.
enum class TSealProblemKind {
    Changed,     // the file's content is not what was sealed
    Missing,     // the file is gone, and the retention rules did not delete it
    Unreadable,  // the file is there but cannot be read
    ChainBroken, // the link of this seal does not follow from the seal before it
};

struct TSealProblem {
    TSealProblemKind Kind = TSealProblemKind::Changed;
    int32_t RecordingId = 0;
    QString FilePath;
    QString Text; // one Dutch line that names the file
};

struct TSealCheck {
    int Files = 0; // sealed files read again
    QVector<TSealProblem> Problems;
};

// Called after each file read again: how many of how many.
using TSealCheckProgress = std::function<void(int Done, int Total)>;

// Reads again every sealed file of a recording that started in [From, To) (an invalid end
// leaves that side open) and compares it with its seal, and follows the whole chain of seals
// from the first: a seal removed or altered breaks the link of the seal after it (or its own).
// Throws EDatabaseError when the log cannot be read. The thread that owns Data; reads every
// file, so never the clock tick's.
TSealCheck CheckSeals(TLogData& Data, const QDateTime& From, const QDateTime& To,
                      const TSealCheckProgress& Progress = {});
