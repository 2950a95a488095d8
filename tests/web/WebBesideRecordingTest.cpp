/*
 * Runs a real recording session and its web server in one process, with audio from the scripted
 * backend. It checks that three hundred silent connections neither stop the recording file from
 * growing nor keep a signed-in client from getting the status. The database is set up first with
 * an hourly WAV schedule and a listener account. Then the session starts, the server follows it,
 * and events are pumped by hand so the session's tick and the server keep running.
 */
#include "base/uConfig.h"
#include "control/accounts/Accounts.h"
#include "control/recording/RecordingSession.h"
#include "soundlib/ScriptedBackend.h"
#include "support/HttpClient.h"
#include "support/ScheduledStore.h"
#include "support/WebServing.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Runs the event loop (the session's clock tick) for Milliseconds.
void RunFor(int Milliseconds) {
    // The loop is timed by wall clock, and each pass handles events for at most 20 ms.
    QElapsedTimer Timer;
    Timer.start();
    while (Timer.elapsed() < Milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// A real session records its scheduled hour from the scripted capture while three hundred
// connections that send nothing are held open to its web server: the file keeps growing, and a
// client is still answered with the session's status.
TEST(WebBesideRecording, IdleConnectionsNeitherLockOutAClientNorStopTheRecording) {
    QTemporaryDir Dir;
    soundlib::TScript Script;
    Script.Signal = soundlib::ToneSignal(1000, 0.5);
    soundlib::InstallScriptedBackend(Script);
    TConfig Settings(Dir.path());
    {
        TLogData Setup(Settings.DatabasePath());
        ScheduleWavEveryHour(Setup);
        const QDateTime Now = QDateTime::currentDateTime();
        ASSERT_TRUE(Setup.AddUser(
            {"lotte", "listener", HashPassword(TPassword("geheim-wachtwoord")), Now, {}},
            UserAddedEvent("lotte", TUserRole::Listener, "test", Now)));
    }
    TRecordingSession Session(Settings);
    // Start returns the start errors, and an empty list means it started cleanly.
    ASSERT_TRUE(Session.Start().isEmpty());
    TWebServer Web;
    Web.Follow(Session);
    // A free port is looked for from 18280 upward, and 0 means none was found.
    const int Port = StartOnFreePort(Web, 18280);
    ASSERT_NE(Port, 0);
    // One second is given for the scheduled recording to open its file.
    RunFor(1000);
    const QString File = Session.RunningFile();
    ASSERT_FALSE(File.isEmpty());

    std::vector<std::unique_ptr<TConnection>> Idle;
    for (int I = 0; I < 300; ++I) {
        Idle.push_back(std::make_unique<TConnection>(Port));
        ASSERT_TRUE(Idle.back()->Connected()) << I;
    }
    const qint64 Before = QFileInfo(File).size();
    RunFor(1500);
    // At 16000 bytes a second, 1.5 s should add about 24000 bytes. The threshold of 8000 only asks
    // for half a second, leaving room for slow machines.
    EXPECT_GT(QFileInfo(File).size(), Before + 8000) << "8 kHz mono: 16000 bytes a second";

    TConnection Client(Port);
    const std::string Request = "GET /api/status HTTP/1.0\r\nAuthorization: Basic " +
                                QByteArray("lotte:geheim-wachtwoord").toBase64().toStdString() +
                                "\r\n\r\n";
    ASSERT_TRUE(Client.Send(Request));
    // The answer comes while the tick keeps running.
    std::string Answer;
    QElapsedTimer Timer;
    Timer.start();
    // Events are pumped between short reads so the session keeps ticking and the reply can be
    // produced, until the server closes or five seconds pass.
    while (Timer.elapsed() < 5000 && !Client.Closed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Answer += Client.ReadUntilClosed(std::chrono::milliseconds(10));
    }
    // rfind with position 0 only matches at the start, so this checks the status line.
    ASSERT_EQ(Answer.rfind("HTTP/1.1 200", 0), 0u) << Answer;
    // The JSON body starts after the blank line that ends the headers, which is why 4 is added to
    // skip "\r\n\r\n".
    const QJsonObject Status =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Answer.substr(Answer.find("\r\n\r\n") + 4)))
            .object();
    EXPECT_TRUE(Status["recording"].toBool());
    EXPECT_EQ(Status["file"].toString(), QFileInfo(File).fileName());
    Session.Shutdown();
}
