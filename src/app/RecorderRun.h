#pragma once

#include "base/uClock.h"

#include <QStringList>
#include <memory>

class TConfig;
class TRecordingSession;
class TWebServer;

// What the start of a run has to tell: the session's errors, and the web page's texts (why it
// stays off, or that it listens beyond this machine without TLS).
struct TRunStart {
    QStringList Errors;
    QStringList WebTexts;
};

// One run of the recorder, made by the entry point in both modes: the recording session and the
// web page over it ([Web] Listen). The window, when there is one, gets the session to observe
// and to forward the operator's commands to; it owns nothing of the run. At the end the
// recording is finished first, then the page stops.
//
// Made, started and shut down on the thread of the event loop.
class TRecorderRun {
public:
    explicit TRecorderRun(TConfig& Settings, TClock Clock = SystemNow);
    // Shuts down when that was not done; an error then has nobody left to tell.
    ~TRecorderRun();
    TRecorderRun(const TRecorderRun&) = delete;
    TRecorderRun& operator=(const TRecorderRun&) = delete;

    // Starts the session (with its clock tick), then the web page when the settings name an
    // address for it.
    TRunStart Start();
    // Ends the run: the session's shutdown (the running recording is finished and logged), then
    // the page stops. An error of the shutdown is thrown after the page stopped. Does nothing the
    // second time.
    void Shutdown();

    TRecordingSession& Session();

private:
    TConfig& FSettings;
    std::unique_ptr<TRecordingSession> FSession;
    // Made after the session and gone before it: it follows the session's ticks.
    std::unique_ptr<TWebServer> FWeb;
};
