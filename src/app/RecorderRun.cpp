#include "app/RecorderRun.h"

#include "base/uConfig.h"
#include "control/recording/RecordingSession.h"
#include "web/WebServer.h"

#include <exception>

TRecorderRun::TRecorderRun(TConfig& Settings, TClock Clock)
    : FSettings(Settings),
      FSession(std::make_unique<TRecordingSession>(Settings, std::move(Clock))),
      FWeb(std::make_unique<TWebServer>()) {}

TRecorderRun::~TRecorderRun() {
    try {
        Shutdown();
    } catch (const std::exception&) {
        // The session's own end says what it could: the length stays 0 and the next start
        // repairs it.
    }
}

TRunStart TRecorderRun::Start() {
    TRunStart Started;
    Started.Errors = FSession->Start();
    // The page shows the session as the start left it, and as each tick leaves it.
    FWeb->Follow(*FSession);
    if (!FSettings.WebListen().isEmpty())
        Started.WebTexts = FWeb->Start(FSettings.WebListen());
    return Started;
}

void TRecorderRun::Shutdown() {
    std::exception_ptr Error;
    try {
        FSession->Shutdown();
    } catch (...) {
        Error = std::current_exception();
    }
    FWeb.reset();
    if (Error)
        std::rethrow_exception(Error);
}

TRecordingSession& TRecorderRun::Session() {
    return *FSession;
}
