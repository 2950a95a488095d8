#pragma once

#include "base/uConfig.h"
#include "control/recording/RecordingSession.h"
#include "ui/uMain.h"

// The main window over a session of its own, made and started in the order the program's entry
// point uses: the session first, the window over it, then the session's start, whose errors the
// window shows once it is there. Gone in the reverse order: the window, then the session (which
// shuts down as it goes).
struct TWindowRun {
    explicit TWindowRun(TClock Clock = SystemNow)
        : Session(*Config, std::move(Clock)), Main(Session) {
        Main.ShowStartErrors(Session.Start());
    }

    TRecordingSession Session;
    TfrmMain Main;
};
