#include "base/uConfig.h"
#include "control/Accounts.h"
#include "control/RecordingSession.h"
#include "soundlib/ScriptedBackend.h"
#include "support/ScheduledStore.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A TCP connection to 127.0.0.1:Port that sends nothing; closed with the object.
class TIdleConnection {
public:
    explicit TIdleConnection(int Port) : FSocket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(static_cast<uint16_t>(Port));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = FSocket >= 0 && connect(FSocket, reinterpret_cast<const sockaddr*>(&Address),
                                             sizeof Address) == 0;
    }
    ~TIdleConnection() {
        if (FSocket >= 0)
            close(FSocket);
    }
    TIdleConnection(const TIdleConnection&) = delete;
    TIdleConnection& operator=(const TIdleConnection&) = delete;
    bool Connected() const { return FConnected; }
    int Socket() const { return FSocket; }

private:
    int FSocket;
    bool FConnected = false;
};

// Runs the event loop (the session's clock tick) for Milliseconds.
void RunFor(int Milliseconds) {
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
    ASSERT_TRUE(Session.Start().isEmpty());
    TWebServer Web;
    Web.Follow(Session);
    int Port = 0;
    for (int Candidate = 18280; Candidate < 18380 && !Port; ++Candidate)
        if (Web.Start(QStringLiteral("127.0.0.1:%1").arg(Candidate)).isEmpty())
            Port = Candidate;
    ASSERT_NE(Port, 0);
    RunFor(1000);
    const QString File = Session.RunningFile();
    ASSERT_FALSE(File.isEmpty());

    std::vector<std::unique_ptr<TIdleConnection>> Idle;
    for (int I = 0; I < 300; ++I) {
        Idle.push_back(std::make_unique<TIdleConnection>(Port));
        ASSERT_TRUE(Idle.back()->Connected()) << I;
    }
    const qint64 Before = QFileInfo(File).size();
    RunFor(1500);
    EXPECT_GT(QFileInfo(File).size(), Before + 8000) << "8 kHz mono: 16000 bytes a second";

    TIdleConnection Client(Port);
    const std::string Request = "GET /api/status HTTP/1.0\r\nAuthorization: Basic " +
                                QByteArray("lotte:geheim-wachtwoord").toBase64().toStdString() +
                                "\r\n\r\n";
    ASSERT_EQ(send(Client.Socket(), Request.data(), Request.size(), MSG_NOSIGNAL),
              ssize_t(Request.size()));
    // The answer comes while the tick keeps running.
    std::string Answer;
    QElapsedTimer Timer;
    Timer.start();
    while (Timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd Wait{Client.Socket(), POLLIN, 0};
        if (poll(&Wait, 1, 10) <= 0)
            continue;
        char Buffer[4096];
        const ssize_t Got = recv(Client.Socket(), Buffer, sizeof Buffer, 0);
        if (Got <= 0)
            break;
        Answer.append(Buffer, size_t(Got));
    }
    ASSERT_EQ(Answer.rfind("HTTP/1.1 200", 0), 0u) << Answer;
    const QJsonObject Status =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(Answer.substr(Answer.find("\r\n\r\n") + 4)))
            .object();
    EXPECT_TRUE(Status["recording"].toBool());
    EXPECT_EQ(Status["file"].toString(), QFileInfo(File).fileName());
    Session.Shutdown();
}
