/*
 * Makes one try to open the capture device and start a recording under the first usable numbered
 * name, and reports in a TStartAttempt how far it got.
 */
#include "control/recording/StartAttempt.h"

#include "audio/uRecorder.h"
#include "control/recording/RecordingNames.h"

#include <QFile>

TStartAttempt AttemptStart(TRecorder& Recorder, bool DeviceOK, const TDeviceChoice& Device,
                           const TPreset& P, const QString& Folder, const QString& Wanted) {
    TStartAttempt Attempt;
    Attempt.DeviceOK = DeviceOK || Recorder.InitDevice(Device);
    if (!Attempt.DeviceOK)
        return Attempt;
    for (int Suffix = 1;; ++Suffix) {
        Attempt.FileName = FreeFileName(Folder, Wanted, Suffix);
        Attempt.FullPath = Folder + Attempt.FileName;
        try {
            Attempt.Started = Recorder.Start(P, Attempt.FullPath);
        } catch (const EFileError&) {
            Attempt.FileError = std::current_exception();
        }
        if (Attempt.Started)
            return Attempt;
        // Only a taken name without a file error moves on to the next suffix; any other failure
        // ends the try, removing an empty file it left so a retry can use the same name.
        if (!Attempt.FileError && Recorder.NameTaken())
            continue;
        if (Recorder.LeftEmptyFile())
            QFile::remove(Attempt.FullPath);
        Attempt.StartError = Recorder.StartError();
        return Attempt;
    }
}
