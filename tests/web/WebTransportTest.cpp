#include "control/accounts/Accounts.h"
#include "support/ClipFixture.h"
#include "support/HttpClient.h"
#include "support/WebServing.h"
#include "web/WebServer.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const char* const Password = "geheim-wachtwoord";

// The web server on real sockets, with one listener and one recording of ten seconds.
class WebTransport : public testing::Test, public TClipFixture {
protected:
    void SetUp() override {
        const QDateTime Now = QDateTime::currentDateTime();
        ASSERT_TRUE(Data.AddUser({QStringLiteral("lotte"),
                                  UserRoleName(TUserRole::Listener),
                                  HashPassword(TPassword(Password)),
                                  Now,
                                  {}},
                                 UserAddedEvent(QStringLiteral("lotte"), TUserRole::Listener,
                                                QStringLiteral("test"), Now)));
        Recording = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                 At("2026-03-05T14:00:10.000+01:00"), 44100, 2);
        AudioPath = "/api/recordings/" + std::to_string(Recording) + "/audio";
        FilePath = Dir.filePath(QStringLiteral("opname1.%1").arg(FormatToExt(afWAV)));
        QFile File(FilePath);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        Bytes = File.readAll();
        PublishFolder(Web, Dir.path());
        Port = StartOnFreePort(Web, 18180);
        ASSERT_NE(Port, 0);
    }

    // Request's answer on a connection of its own, which it closes.
    TAnswer Ask(const std::string& Request) { return Parse(TConnection(Port).Ask(Request, 20s)); }

    // A request for the recording's audio with Headers, on a connection that ends with it.
    std::string AudioRequest(const std::string& Headers, const char* Method = "GET") const {
        return std::string(Method) + " " + AudioPath + " HTTP/1.1\r\nHost: localhost\r\n" +
               Basic("lotte", Password) + Headers + "Connection: close\r\n\r\n";
    }

    TWebServer Web;
    int Port = 0;
    int32_t Recording = 0;
    std::string AudioPath;
    QString FilePath; // of the recording
    QByteArray Bytes; // of its file
};

// The answers in Raw, one after the other, each as long as its Content-Length says.
std::vector<TAnswer> SplitAnswers(std::string Raw) {
    std::vector<TAnswer> Answers;
    while (!Raw.empty()) {
        TAnswer Answer = Parse(Raw);
        const std::string Length = Answer.Header("content-length");
        if (Answer.Status == 0 || Length.empty())
            break;
        const size_t Size = std::stoul(Length);
        const size_t Start = Raw.find("\r\n\r\n") + 4;
        Answer.Body = Answer.Body.left(qsizetype(Size));
        Answers.push_back(Answer);
        Raw.erase(0, std::min(Raw.size(), Start + Size));
    }
    return Answers;
}

// Raises the limit of open files so that a test may hold some hundreds of connections, both ends
// of each in this process.
void AllowManyConnections() {
    rlimit Files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Files), 0);
    Files.rlim_cur = std::max<rlim_t>(Files.rlim_cur, std::min<rlim_t>(Files.rlim_max, 4096));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Files), 0);
}

} // namespace

// Every range is clamped to the file and its Content-Length is exactly what is sent; the last N
// bytes are a range too.
TEST_F(WebTransport, ByteRangesAreClampedToTheFile) {
    const qsizetype Size = Bytes.size();
    const auto Span = [&](qsizetype First, qsizetype Last) {
        return "bytes " + std::to_string(First) + '-' + std::to_string(Last) + '/' +
               std::to_string(Size);
    };
    const struct {
        std::string Range;
        qsizetype First;
        qsizetype Length;
    } Cases[] = {
        {"bytes=1000-99999999", 1000, Size - 1000},
        {"bytes=1000-" + std::to_string(Size), 1000, Size - 1000},
        {"bytes=1000-99999999999999999999999", 1000, Size - 1000},
        {"bytes=0-0", 0, 1},
        {"bytes=" + std::to_string(Size - 1) + "-", Size - 1, 1},
        {"bytes=-100", Size - 100, 100},
        {"Bytes = -100", Size - 100, 100},
        {"bytes=-" + std::to_string(Size + 5), 0, Size},
    };
    for (const auto& Case : Cases) {
        const TAnswer Answer = Ask(AudioRequest("Range: " + Case.Range + "\r\n"));
        EXPECT_EQ(Answer.Status, 206) << Case.Range;
        EXPECT_EQ(Answer.Body, Bytes.mid(Case.First, Case.Length)) << Case.Range;
        EXPECT_EQ(Answer.Header("content-length"), std::to_string(Answer.Body.size()))
            << Case.Range;
        EXPECT_EQ(Answer.Header("content-range"), Span(Case.First, Case.First + Case.Length - 1))
            << Case.Range;
        EXPECT_EQ(Answer.Header("accept-ranges"), "bytes") << Case.Range;
    }
    // Without a range the whole file, and for HEAD only what it would be.
    const TAnswer Whole = Ask(AudioRequest({}));
    EXPECT_EQ(Whole.Status, 200);
    EXPECT_EQ(Whole.Body, Bytes);
    EXPECT_EQ(Whole.Header("content-length"), std::to_string(Size));
    const TAnswer Head = Ask(AudioRequest("Range: bytes=-100\r\n", "HEAD"));
    EXPECT_EQ(Head.Status, 206);
    EXPECT_EQ(Head.Header("content-length"), "100");
    EXPECT_TRUE(Head.Body.isEmpty());
}

// A player asks for range after range on one kept-alive connection, past the end of a file
// that still grows: each answer is exactly as long as it says, so the next one is read whole.
TEST_F(WebTransport, RangesOnAKeptAliveConnectionAreEachAnsweredWhole) {
    const std::string Request = "GET " + AudioPath + " HTTP/1.1\r\nHost: localhost\r\n" +
                                Basic("lotte", Password) + "Range: bytes=1000-99999999\r\n";
    TConnection Player(Port);
    const std::vector<TAnswer> Answers = SplitAnswers(Player.Ask(
        Request + "\r\n" + Request + "\r\n" + Request + "Connection: close\r\n\r\n", 20s));
    ASSERT_EQ(Answers.size(), 3u);
    for (const TAnswer& Answer : Answers) {
        EXPECT_EQ(Answer.Status, 206);
        EXPECT_EQ(Answer.Body, Bytes.mid(1000));
    }
}

// A part is sent only while the If-Range the client names is still the file's entity tag; once
// the file changed, or for a date, which cannot tell a file that grew within its second, the
// whole file.
TEST_F(WebTransport, AStaleIfRangeGetsTheWholeFile) {
    const TAnswer First = Ask(AudioRequest("Range: bytes=0-99\r\n"));
    const std::string ETag = First.Header("etag");
    ASSERT_FALSE(ETag.empty());
    const auto AskIfRange = [&](const std::string& IfRange) {
        return Ask(AudioRequest("Range: bytes=0-99\r\nIf-Range: " + IfRange + "\r\n"));
    };
    const TAnswer Same = AskIfRange(ETag);
    EXPECT_EQ(Same.Status, 206);
    EXPECT_EQ(Same.Body, Bytes.left(100));
    for (const std::string& Stale :
         {std::string("\"0-0-0.0\""), "W/" + ETag, std::string("Thu, 05 Mar 2026 13:00:10 GMT")}) {
        const TAnswer Whole = AskIfRange(Stale);
        EXPECT_EQ(Whole.Status, 200) << Stale;
        EXPECT_EQ(Whole.Body, Bytes) << Stale;
    }

    // The recording grew: what the client has is no longer its beginning.
    QFile File(FilePath);
    ASSERT_TRUE(File.open(QIODevice::Append));
    File.write(QByteArray(4410, '\x01'));
    File.close();
    const TAnswer Grown = AskIfRange(ETag);
    EXPECT_EQ(Grown.Status, 200);
    EXPECT_EQ(Grown.Body.size(), Bytes.size() + 4410);
    EXPECT_NE(Grown.Header("etag"), ETag);
}

// A body that is refused, or left unread, ends the connection: the server does not read on
// through whatever the client goes on sending.
TEST_F(WebTransport, ARefusedBodyEndsTheConnection) {
    const struct {
        const char* What;
        std::string Head;
        int Status;
    } Cases[] = {
        {"too large", "POST /api/login HTTP/1.1\r\nContent-Length: 1000000000000\r\n", 413},
        {"not signed in", "PATCH /api/recordings/1 HTTP/1.1\r\nContent-Length: 1000000000000\r\n",
         401},
        {"a body with the page", "GET / HTTP/1.1\r\nContent-Length: 1000000000000\r\n", 200},
        {"of unknown length", "POST /api/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 411},
    };
    const std::string Chunk(16384, '7');
    for (const auto& Case : Cases) {
        TConnection Client(Port);
        ASSERT_TRUE(Client.Send(Case.Head + "Host: localhost\r\nContent-Type: application/json" +
                                "\r\n\r\n" + Chunk));
        std::string Raw;
        TAnswer Answer;
        for (int Wait = 0; Wait < 100 && !Client.Closed(); ++Wait) {
            Raw += Client.ReadUntilClosed(100ms);
            Answer = Parse(Raw);
            if (!Answer.Header("content-length").empty() &&
                Answer.Body.size() >= qsizetype(std::stoul(Answer.Header("content-length"))))
                break;
        }
        EXPECT_EQ(Answer.Status, Case.Status) << Case.What;
        EXPECT_EQ(Answer.Header("connection"), "close") << Case.What;
        // Goes on sending for up to some seconds; the server closes long before.
        for (int Sent = 0; Sent < 300 && !Client.Closed(); ++Sent)
            if (!Client.Send(Chunk))
                break;
            else
                Client.ReadUntilClosed(10ms);
        EXPECT_TRUE(Client.Closed() || !Client.Send(Chunk)) << Case.What;
    }
}

// Hundreds of sign-ins that send their body a byte every few seconds never keep the page from
// being answered: those beyond a few are refused at once, the rest when their time is up, and
// each of them is closed.
TEST_F(WebTransport, SlowSignInBodiesLeaveThePageAnswering) {
    AllowManyConnections();
    constexpr int Slow = 400;
    std::vector<std::unique_ptr<TConnection>> Bodies;
    for (int I = 0; I < Slow; ++I) {
        Bodies.push_back(std::make_unique<TConnection>(Port));
        ASSERT_TRUE(Bodies.back()->Connected()) << I;
        ASSERT_TRUE(Bodies.back()->Send("POST /api/login HTTP/1.1\r\nHost: localhost\r\n"
                                        "Content-Type: application/json\r\n"
                                        "Content-Length: 65536\r\n\r\n{"))
            << I;
    }
    std::atomic<bool> Done{false};
    std::thread Trickle([&] {
        while (!Done) {
            for (const auto& Body : Bodies)
                Body->Send(" ");
            for (int Tick = 0; Tick < 20 && !Done; ++Tick)
                std::this_thread::sleep_for(100ms);
        }
    });

    const TAnswer Page = Parse(TConnection(Port).Ask(
        "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 5s));
    EXPECT_EQ(Page.Status, 200);
    EXPECT_TRUE(Page.Body.contains("Aanmelden"));

    // Each of them gets its answer and is closed, long before its body could have arrived.
    int TimedOut = 0;
    for (const auto& Body : Bodies) {
        const TAnswer Answer = Parse(Body->ReadUntilClosed(20s));
        EXPECT_TRUE(Answer.Status == 503 || Answer.Status == 408) << Answer.Status;
        EXPECT_TRUE(Body->Closed());
        TimedOut += Answer.Status == 408;
    }
    Done = true;
    Trickle.join();
    EXPECT_GE(TimedOut, 1);
    // The bodies' turns are given back: a sign-in that sends its body gets in.
    const std::string SignIn =
        std::string("{\"name\":\"lotte\",\"password\":\"") + Password + "\"}";
    EXPECT_EQ(Ask("POST /api/login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                  "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(SignIn.size()) + "\r\n\r\n" + SignIn)
                  .Status,
              200);
}
