#include "web/WebServer.h"
#include "control/accounts/Accounts.h"
#include "support/AudioCheck.h"
#include "support/ClipFixture.h"
#include "support/HttpClient.h"
#include "support/WebServing.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

const char* const Password = "geheim-wachtwoord";

// The name TClipFixture gives its recording Number.
QString FileOf(int Number) {
    return QStringLiteral("opname%1.%2").arg(Number).arg(FormatToExt(afWAV));
}

class WebServer : public testing::Test, public TClipFixture {
protected:
    void SetUp() override {
        for (const auto& [Name, Role] :
             {std::pair{"lotte", TUserRole::Listener}, std::pair{"eva", TUserRole::Editor},
              std::pair{"bram", TUserRole::Admin}})
            AddUser(Name, Role);
        First = AddRecording(At("2026-03-05T13:59:50.000+01:00"),
                             At("2026-03-05T14:00:00.000+01:00"), 44100, 2);
        Second = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                              At("2026-03-05T14:00:10.000+01:00"), 44100, 2);
        Status = PublishFolder(Web, Dir.path());
        Port = StartOnFreePort(Web, 18080);
        ASSERT_NE(Port, 0);
    }

    void AddUser(const QString& Name, TUserRole Role) {
        const QDateTime Now = QDateTime::currentDateTime();
        ASSERT_TRUE(
            Data.AddUser({Name, UserRoleName(Role), HashPassword(TPassword(Password)), Now, {}},
                         UserAddedEvent(Name, Role, QStringLiteral("test"), Now)));
    }

    // The statuses of Count requests for the status sent at once, the I-th with Headers(I).
    std::vector<int> StatusesAskedAtOnce(int Count,
                                         const std::function<std::string(int)>& Headers) {
        std::vector<int> Statuses(static_cast<size_t>(Count), 0);
        std::vector<std::thread> Senders;
        for (int I = 0; I < Count; ++I)
            Senders.emplace_back(
                [&, I] { Statuses[size_t(I)] = Ask("GET", "/api/status", Headers(I)).Status; });
        for (std::thread& Sender : Senders)
            Sender.join();
        return Statuses;
    }

    TAnswer Ask(const std::string& Method, const std::string& Path, const std::string& Headers = {},
                const std::string& Body = {}) {
        TConnection Client(Port);
        std::string Request = Method + " " + Path + " HTTP/1.1\r\nHost: localhost\r\n" +
                              "Connection: close\r\n" + Headers;
        if (!Body.empty())
            Request +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(Body.size()) +
                "\r\n";
        return Parse(Client.Ask(Request + "\r\n" + Body, std::chrono::seconds(20)));
    }

    // Signs Name in through the page's form; the cookie header that goes with its session.
    std::string SignIn(const char* Name) {
        const TAnswer Answer =
            Ask("POST", "/api/login", {},
                std::string("{\"name\":\"") + Name + "\",\"password\":\"" + Password + "\"}");
        EXPECT_EQ(Answer.Status, 200) << Answer.Body.toStdString();
        const std::string Cookie = Answer.Header("set-cookie");
        return "Cookie: " + Cookie.substr(0, Cookie.find(';')) + "\r\n";
    }

    // The events' texts, newest first.
    QStringList EventTexts() {
        QStringList Texts;
        for (const QVector<QVariant>& Row : Data.ReadPage(EventsListing({}, 200)).Rows)
            Texts << Row.value(4).toString();
        return Texts;
    }

    TWebStatus Status;
    TWebServer Web;
    int Port = 0;
    int32_t First = 0;
    int32_t Second = 0;
};

// Every answer, a refusal as much as a success, carries the page's security headers.
void ExpectSecurityHeaders(const TAnswer& Answer, const std::string& What) {
    EXPECT_NE(Answer.Header("content-security-policy").find("default-src 'none'"),
              std::string::npos)
        << What;
    EXPECT_EQ(Answer.Header("x-content-type-options"), "nosniff") << What;
    EXPECT_EQ(Answer.Header("access-control-allow-origin"), "") << What;
}

} // namespace

// Without credentials, with wrong ones or with ones that cannot be read: 401, a Basic challenge
// for scripts, and nothing of the server's files in the answer.
TEST_F(WebServer, RefusesWithoutValidCredentials) {
    const struct {
        const char* What;
        std::string Headers;
    } Cases[] = {
        {"none", ""},
        {"wrong password", Basic("lotte", "niet-het-wachtwoord")},
        {"unknown account", Basic("niemand", Password)},
        {"no colon",
         "Authorization: Basic " + QByteArray("lotte").toBase64().toStdString() + "\r\n"},
        {"not base64", "Authorization: Basic ***\r\n"},
        {"unknown session",
         "Cookie: vantor_sessie=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n"},
    };
    // Each from an address of its own, as a trusted reverse proxy on this machine names it, so
    // that no case is slowed down by the failures of another.
    Status.TrustedProxies = QStringList{"127.0.0.1"};
    Web.Publish(Status);
    int Client = 0;
    for (const auto& C : Cases)
        for (const char* Path : {"/api/status", "/api/recordings", "/api/recordings/1/audio",
                                 "/api/coverage?date=2026-03-05", "/api/events"}) {
            const TAnswer Answer =
                Ask("GET", Path,
                    C.Headers + "Origin: http://elders.example\r\nX-Forwarded-For: 10.0.0." +
                        std::to_string(++Client) + "\r\n");
            EXPECT_EQ(Answer.Status, 401) << C.What << " " << Path;
            EXPECT_NE(Answer.Header("www-authenticate").find("Basic"), std::string::npos);
            EXPECT_FALSE(Answer.Body.contains(Dir.path().toUtf8())) << C.What;
            ExpectSecurityHeaders(Answer, C.What);
        }
}

// The page's sign-in gives a session cookie the page's scripts cannot read and other sites
// cannot send; signing out ends it.
TEST_F(WebServer, SignInGivesAStrictHttpOnlyCookieUntilSignOut) {
    const TAnswer Answer =
        Ask("POST", "/api/login", {},
            std::string("{\"name\":\"LOTTE\",\"password\":\"") + Password + "\"}");
    ASSERT_EQ(Answer.Status, 200) << Answer.Body.toStdString();
    EXPECT_EQ(Answer.Json()["name"].toString(), "lotte");
    EXPECT_EQ(Answer.Json()["role"].toString(), "listener");
    const std::string SetCookie = Answer.Header("set-cookie");
    EXPECT_EQ(SetCookie.rfind("vantor_sessie=", 0), 0u) << SetCookie;
    for (const char* Flag : {"; HttpOnly", "; SameSite=Strict", "; Path=/"})
        EXPECT_NE(SetCookie.find(Flag), std::string::npos) << Flag;
    EXPECT_EQ(SetCookie.find("; Secure"), std::string::npos) << "plain HTTP";
    const std::string Cookie = "Cookie: " + SetCookie.substr(0, SetCookie.find(';')) + "\r\n";
    EXPECT_EQ(Ask("GET", "/api/status", Cookie).Status, 200);
    EXPECT_EQ(Ask("POST", "/api/logout", Cookie).Status, 200);
    EXPECT_EQ(Ask("GET", "/api/status", Cookie).Status, 401);

    // Behind a reverse proxy with TLS the cookie is for TLS only.
    const TAnswer Proxied =
        Ask("POST", "/api/login", "X-Forwarded-Proto: https\r\n",
            std::string("{\"name\":\"lotte\",\"password\":\"") + Password + "\"}");
    EXPECT_NE(Proxied.Header("set-cookie").find("; Secure"), std::string::npos);
    // A sign-in that is not JSON is refused before any password is checked.
    EXPECT_EQ(Ask("POST", "/api/login",
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 5\r\n",
                  "a=b&c")
                  .Status,
              415);
}

// A listener lists the day and its coverage through HTTP Basic, as a script does.
TEST_F(WebServer, AListenerListsTheDay) {
    const std::string Lotte = Basic("lotte", Password);
    const QString Hash(64, u'a');
    Data.AddSeal({First, Hash, 1234, QDateTime::currentDateTime(), QString(64, u'b')});
    const TAnswer Listing = Ask("GET", "/api/recordings?from=2026-03-05&to=2026-03-05", Lotte);
    ASSERT_EQ(Listing.Status, 200) << Listing.Body.toStdString();
    const QJsonArray Rows = Listing.Json()["recordings"].toArray();
    ASSERT_EQ(Rows.size(), 2);
    const QJsonObject Newest = Rows[0].toObject();
    EXPECT_EQ(Newest["id"].toInt(), Second);
    EXPECT_EQ(Newest["start"].toString(), "2026-03-05T14:00:00.000+01:00");
    EXPECT_EQ(Newest["end"].toString(), "2026-03-05T14:00:10.000+01:00");
    EXPECT_EQ(Newest["format"].toString(), "WAV");
    EXPECT_EQ(Newest["file"].toString(), FileOf(2));
    EXPECT_FALSE(Newest["sealed"].toBool());
    EXPECT_FALSE(Newest["deleted"].toBool());
    EXPECT_TRUE(Newest["sha256"].isNull());
    EXPECT_TRUE(Rows[1].toObject()["sealed"].toBool());
    EXPECT_EQ(Rows[1].toObject()["sha256"].toString(), Hash);
    EXPECT_TRUE(Listing.Json()["next"].isNull());
    // Found by text as the log window finds it; another day lists nothing.
    EXPECT_EQ(Ask("GET", "/api/recordings?q=" + FileOf(1).toStdString(), Lotte)
                  .Json()["recordings"]
                  .toArray()
                  .size(),
              1);
    // A form writes the blank of a search as '+'.
    Data.UpdateRecordingMeta(First, QStringLiteral("Interview met de burgemeester"), {});
    const auto Found = [&](const std::string& Query) {
        return Ask("GET", "/api/recordings?q=" + Query, Lotte)
            .Json()["recordings"]
            .toArray()
            .size();
    };
    EXPECT_EQ(Found("met+de"), 1);
    EXPECT_EQ(Found("met%20de"), 1);
    EXPECT_EQ(Found("met%2Bde"), 0);
    EXPECT_TRUE(Ask("GET", "/api/recordings?from=2026-03-06", Lotte)
                    .Json()["recordings"]
                    .toArray()
                    .isEmpty());

    // One at a time: the first page hands on to the second.
    const TAnswer Page = Ask("GET", "/api/recordings?limit=1", Lotte);
    const std::string Next = Page.Json()["next"].toString().toStdString();
    ASSERT_FALSE(Next.empty());
    const TAnswer Rest = Ask("GET", "/api/recordings?limit=1&after=" + Next, Lotte);
    EXPECT_EQ(Rest.Json()["recordings"].toArray()[0].toObject()["id"].toInt(), First);

    // The 13:00 hour scheduled: what its recording leaves out is a gap, named in Dutch too.
    for (int Weekday = 1; Weekday <= 7; ++Weekday)
        Data.SetSchedulePreset(Weekday, 13, 1);
    const TAnswer Day = Ask("GET", "/api/coverage?date=2026-03-05", Lotte);
    ASSERT_EQ(Day.Status, 200);
    EXPECT_EQ(Day.Json()["date"].toString(), "2026-03-05");
    EXPECT_EQ(Day.Json()["recordings"].toArray().size(), 2);
    const QJsonObject Thirteen = Day.Json()["hours"].toArray()[13].toObject();
    ASSERT_EQ(Thirteen["gaps"].toArray().size(), 1) << Day.Body.toStdString();
    const QJsonObject Gap = Thirteen["gaps"].toArray()[0].toObject();
    EXPECT_EQ(Gap["to"].toString(), "2026-03-05T13:59:50.000+01:00");
    EXPECT_EQ(Gap["cause"].toString(), "not-running");
    EXPECT_EQ(Gap["cause_name"].toString(), "programma liep niet");

    for (const char* Bad :
         {"/api/recordings?from=5-3-2026", "/api/recordings?limit=0",
          "/api/recordings?after=%21%21", "/api/coverage", "/api/coverage?date=2026-02-30"})
        EXPECT_EQ(Ask("GET", Bad, Lotte).Status, 400) << Bad;
}

// A byte range of a recording's audio is those bytes of its file, with 206; a range outside the
// file is 416.
TEST_F(WebServer, AByteRangeIsTheFilesBytes) {
    QFile File(Dir.filePath(FileOf(1)));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Bytes = File.readAll();
    const TAnswer Answer = Ask("GET", "/api/recordings/" + std::to_string(First) + "/audio",
                               Basic("lotte", Password) + "Range: bytes=1000-4999\r\n");
    ASSERT_EQ(Answer.Status, 206);
    EXPECT_EQ(Answer.Body, Bytes.mid(1000, 4000));
    EXPECT_EQ(Answer.Header("content-range"), "bytes 1000-4999/" + std::to_string(Bytes.size()));
    EXPECT_EQ(Answer.Header("content-type"), "audio/wav");
    ExpectSecurityHeaders(Answer, "audio");

    // A span that holds none of the file's bytes is refused; one the server cannot read is no
    // request for a part.
    const std::string Size = std::to_string(Bytes.size());
    const struct {
        std::string Range;
        int Status;
    } Cases[] = {{"bytes=" + Size + "-", 416},
                 {"bytes=5-2", 416},
                 {"bytes=-0", 416},
                 {"bytes=99999999999999999999999-", 416},
                 {"bytes=abc", 200},
                 {"items=0-1", 200}};
    for (const auto& Case : Cases) {
        const TAnswer Asked = Ask("GET", "/api/recordings/" + std::to_string(First) + "/audio",
                                  Basic("lotte", Password) + "Range: " + Case.Range + "\r\n");
        EXPECT_EQ(Asked.Status, Case.Status) << Case.Range;
        if (Case.Status == 416) {
            EXPECT_EQ(Asked.Header("content-range"), "bytes */" + Size) << Case.Range;
            EXPECT_TRUE(Asked.Body.isEmpty()) << Case.Range;
            ExpectSecurityHeaders(Asked, "audio");
        } else {
            EXPECT_EQ(Asked.Body, Bytes) << Case.Range;
        }
    }
}

// A listener may not edit (403); an editor may, and both the change and the download are events
// that name the account, which only an admin may read.
TEST_F(WebServer, RolesDecideWhoEditsAndWhoReadsTheEvents) {
    const std::string Path = "/api/recordings/" + std::to_string(First);
    const std::string Edit = "{\"title\":\"Interview\",\"persons\":\"Anna, Bert\"}";
    const TAnswer Refused = Ask("PATCH", Path, Basic("lotte", Password), Edit);
    EXPECT_EQ(Refused.Status, 403);
    EXPECT_TRUE(Refused.Json()["error"].toString().contains("luisteraar"));
    const TAnswer Edited = Ask("PATCH", Path, Basic("eva", Password), Edit);
    ASSERT_EQ(Edited.Status, 200) << Edited.Body.toStdString();
    EXPECT_EQ(Edited.Json()["title"].toString(), "Interview");
    EXPECT_EQ(Ask("GET", Path, Basic("lotte", Password)).Json()["persons"].toString(),
              "Anna, Bert");
    EXPECT_EQ(Ask("PATCH", Path, Basic("eva", Password), "{\"title\":\"a\\nb\"}").Status, 400);
    EXPECT_EQ(Ask("PATCH", Path, Basic("eva", Password), "{\"filepath\":\"/etc\"}").Status, 400);

    EXPECT_EQ(Ask("GET", Path + "/audio?download=1", Basic("lotte", Password)).Status, 200);
    EXPECT_EQ(Ask("GET", "/api/events", Basic("eva", Password)).Status, 403);
    const TAnswer Events = Ask("GET", "/api/events", Basic("bram", Password));
    ASSERT_EQ(Events.Status, 200);
    QStringList Texts;
    for (const QJsonValue& Event : Events.Json()["events"].toArray())
        Texts << Event.toObject()["text"].toString();
    EXPECT_TRUE(Texts.join('\n').contains(FileOf(1) + " gedownload door lotte (vanaf 127.0.0.1)"))
        << Texts.join('\n').toStdString();
    EXPECT_TRUE(Texts.join('\n').contains("gewijzigd door eva"));
}

// A clip across the hour switch is exactly the span asked for, and its manifest follows.
TEST_F(WebServer, AClipAcrossTheHourIsExactlyTheAskedLength) {
    const std::string Lotte = Basic("lotte", Password);
    const TAnswer Answer = Ask("GET",
                               "/api/clip?from=2026-03-05T13:59:58.000%2B01:00"
                               "&to=2026-03-05T14:00:04.500%2B01:00&format=wav",
                               Lotte);
    ASSERT_EQ(Answer.Status, 200) << Answer.Body.toStdString();
    EXPECT_NE(Answer.Header("content-disposition").find("attachment"), std::string::npos);
    const QString Saved = Dir.filePath(QStringLiteral("ontvangen.wav"));
    QFile File(Saved);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Answer.Body);
    File.close();
    const std::optional<TDecodedAudio> Audio = DecodeAudioFile(Saved.toStdString());
    ASSERT_TRUE(Audio);
    EXPECT_EQ(Audio->Samples.size(), size_t(6.5 * 44100) * 2);
    const TAnswer Manifest = Ask("GET", Answer.Header("x-vantor-manifest"), Lotte);
    ASSERT_EQ(Manifest.Status, 200);
    EXPECT_TRUE(
        Manifest.Body.contains(QByteArray::fromStdString(Answer.Header("x-vantor-sha256"))));
    // Only its maker reads it.
    EXPECT_EQ(Ask("GET", Answer.Header("x-vantor-manifest"), Basic("eva", Password)).Status, 404);
    // Nothing of it stays behind in the temporary folder.
    EXPECT_TRUE(QDir(QDir::tempPath())
                    .entryList({QStringLiteral("vantor2026-fragment-*")}, QDir::AllEntries)
                    .isEmpty());
    for (const char* Bad : {"/api/clip?from=gisteren&to=2026-03-05T14:00:04%2B01:00",
                            "/api/clip?from=2026-03-05T13:59:58%2B01:00"
                            "&to=2026-03-05T14:00:04%2B01:00&format=exe",
                            "/api/clip?from=2026-03-05T10:00:00%2B01:00"
                            "&to=2026-03-05T14:00:04%2B01:00"})
        EXPECT_EQ(Ask("GET", Bad, Lotte).Status, 400) << Bad;
}

// Whatever a path holds, only a recording the log names and whose file lies under the
// recordings folder is served: traversal, encoded slashes, ids that are no number or no row,
// a deleted file and a link out of the folder never answer 200.
TEST_F(WebServer, TraversalAttemptsNeverAnswer) {
    const int32_t Deleted = AddRecording(At("2026-03-05T15:00:00.000+01:00"),
                                         At("2026-03-05T15:00:02.000+01:00"), 44100, 2);
    ASSERT_TRUE(QFile::remove(Dir.filePath(FileOf(3))));
    QTemporaryDir Outside;
    QFile Secret(Outside.filePath(QStringLiteral("geheim.wav")));
    ASSERT_TRUE(Secret.open(QIODevice::WriteOnly));
    Secret.write("RIFF");
    Secret.close();
    ASSERT_TRUE(QFile::link(Secret.fileName(), Dir.filePath(QStringLiteral("link.wav"))));
    TPreset Preset;
    const int32_t Linked = Data.LogRecording(Preset, At("2026-03-05T16:00:00.000+01:00"), 1,
                                             "link.wav", Dir.filePath(QStringLiteral("link.wav")));
    const int32_t Outsider = Data.LogRecording(Preset, At("2026-03-05T17:00:00.000+01:00"), 1,
                                               "geheim.wav", Secret.fileName());
    const std::string One = std::to_string(First);
    const std::string Paths[] = {
        "/api/recordings/" + One + "/../" + One + "/audio",
        "/api/recordings/%2e%2e/audio",
        "/api/recordings/" + One + "%2faudio",
        "/api/recordings/..%2f..%2fetc%2fpasswd/audio",
        "/api/recordings/abc/audio",
        "/api/recordings/-1/audio",
        "/api/recordings/0/audio",
        "/api/recordings/" + One + ".0/audio",
        "/api/recordings/99999/audio",
        "/api/recordings/99999999999999999999/audio",
        "/api/recordings/" + std::to_string(Deleted) + "/audio",
        "/api/recordings/" + std::to_string(Linked) + "/audio",
        "/api/recordings/" + std::to_string(Outsider) + "/audio",
        "/api/../api/recordings/" + One + "/audio",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/../../etc/passwd",
        "/api/recordings/" + One + "/audio/",
        "/Vantor2026.sqlite",
        "/" + FileOf(1).toStdString(),
    };
    for (const std::string& Path : Paths) {
        const TAnswer Answer = Ask("GET", Path, Basic("lotte", Password));
        EXPECT_NE(Answer.Status, 200) << Path;
        EXPECT_NE(Answer.Status, 206) << Path;
        EXPECT_FALSE(Answer.Body.startsWith("RIFF")) << Path;
    }
}

// Three hundred connections that send nothing hold request threads, yet a real client is
// answered at once.
TEST_F(WebServer, IdleConnectionsDoNotLockOutAClient) {
    std::vector<std::unique_ptr<TConnection>> Idle;
    for (int I = 0; I < 300; ++I) {
        Idle.push_back(std::make_unique<TConnection>(Port));
        ASSERT_TRUE(Idle.back()->Connected()) << I;
    }
    const auto Begin = std::chrono::steady_clock::now();
    const TAnswer Answer = Ask("GET", "/api/status", Basic("lotte", Password));
    EXPECT_EQ(Answer.Status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(5));
}

// An account removed is out at once: its page session and its script's credential both stop
// working.
TEST_F(WebServer, ARemovedAccountsSessionStopsWorking) {
    const std::string Cookie = SignIn("lotte");
    EXPECT_EQ(Ask("GET", "/api/status", Cookie).Status, 200);
    EXPECT_EQ(Ask("GET", "/api/status", Basic("lotte", Password)).Status, 200);
    ASSERT_TRUE(Data.RemoveUser(QStringLiteral("lotte"),
                                UserRemovedEvent(QStringLiteral("lotte"), QStringLiteral("test"),
                                                 QDateTime::currentDateTime())));
    EXPECT_EQ(Ask("GET", "/api/status", Cookie).Status, 401);
    EXPECT_EQ(Ask("GET", "/api/status", Basic("lotte", Password)).Status, 401);
    // Made anew with the same name, the old session does not come back.
    AddUser(QStringLiteral("lotte"), TUserRole::Listener);
    EXPECT_EQ(Ask("GET", "/api/status", Cookie).Status, 401);
}

// Failed sign-ins from one address are slowed down and each is an event.
TEST_F(WebServer, FailedSignInsAreSlowedDownAndLogged) {
    for (int I = 0; I < TSignIns::FreeFailures; ++I)
        EXPECT_EQ(Ask("GET", "/api/status", Basic("lotte", "fout-fout-fout")).Status, 401) << I;
    const TAnswer Slowed = Ask("GET", "/api/status", Basic("lotte", Password));
    EXPECT_EQ(Slowed.Status, 429);
    EXPECT_FALSE(Slowed.Header("retry-after").empty());
    const TListingPage Page = Data.ReadPage(EventsListing({}, 50));
    int Logged = 0;
    for (const QVector<QVariant>& Row : Page.Rows)
        Logged +=
            Row.value(4).toString().startsWith("Mislukte aanmelding als lotte vanaf 127.0.0.1");
    EXPECT_EQ(Logged, TSignIns::FreeFailures);
}

// Wrong sign-ins sent all at once are checked one at a time, so the slowing down holds for them:
// only the first few are checked (and logged), the rest are told to wait.
TEST_F(WebServer, SignInsSentAllAtOnceAreCheckedOneAtATime) {
    constexpr int Sent = 12;
    const std::vector<int> Statuses = StatusesAskedAtOnce(
        Sent, [](int I) { return Basic("lotte", ("fout-" + std::to_string(I)).c_str()); });
    const auto Checked = std::count(Statuses.begin(), Statuses.end(), 401);
    EXPECT_EQ(Checked + std::count(Statuses.begin(), Statuses.end(), 429), Sent);
    EXPECT_GE(Checked, 1);
    EXPECT_LE(Checked, TSignIns::FreeFailures);
    const TListingPage Page = Data.ReadPage(EventsListing({}, 50));
    EXPECT_EQ(std::count_if(Page.Rows.begin(), Page.Rows.end(),
                            [](const QVector<QVariant>& Row) {
                                return Row.value(4).toString().startsWith("Mislukte aanmelding");
                            }),
              Checked);
}

// A script's first requests, sent at once with a right credential, all get in: they wait for the
// one that is checked and then find the credential checked.
TEST_F(WebServer, ParallelRequestsWithARightCredentialAllGetIn) {
    constexpr int Sent = 12;
    const std::vector<int> Statuses =
        StatusesAskedAtOnce(Sent, [](int) { return Basic("eva", Password); });
    EXPECT_EQ(std::count(Statuses.begin(), Statuses.end(), 200), Sent);
}

// Routes answer only the methods they have; paths outside the API and the page are not found.
// The page and its files need no account; with no account at all it says how to make one.
TEST_F(WebServer, ThePageAndUnknownPaths) {
    const std::string Lotte = Basic("lotte", Password);
    EXPECT_EQ(Ask("DELETE", "/api/recordings/1", Lotte).Status, 405);
    EXPECT_EQ(Ask("GET", "/api/login").Status, 405);
    EXPECT_EQ(Ask("GET", "/api/onbekend", Lotte).Status, 404);
    EXPECT_EQ(Ask("GET", "/index.html").Status, 404);
    const TAnswer Page = Ask("GET", "/");
    EXPECT_EQ(Page.Status, 200);
    EXPECT_TRUE(Page.Body.contains("Aanmelden"));
    ExpectSecurityHeaders(Page, "page");
    const TAnswer Script = Ask("GET", "/app.js");
    EXPECT_EQ(Script.Status, 200);
    EXPECT_EQ(Script.Header("content-type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(Ask("GET", "/api/me", SignIn("eva")).Json()["role"].toString(), "editor");

    for (const char* Name : {"lotte", "eva", "bram"})
        ASSERT_TRUE(Data.RemoveUser(
            Name, UserRemovedEvent(Name, QStringLiteral("test"), QDateTime::currentDateTime())));
    EXPECT_TRUE(Ask("GET", "/").Body.contains("--user-add"));
}

// X-Forwarded-For names the client only when a trusted proxy sent it, and then only the address
// that proxy added: a client's own header line, a text that is no address, or a forwarded
// address from anyone else changes nothing.
TEST_F(WebServer, ForwardedAddressesCountOnlyFromTrustedProxies) {
    const std::string Wrong = Basic("lotte", "fout-fout-fout");
    Status.TrustedProxies = QStringList{"127.0.0.1"};
    Web.Publish(Status);
    EXPECT_EQ(Ask("GET", "/api/status",
                  Wrong + "X-Forwarded-For: 10.9.9.9\r\nX-Forwarded-For: 10.0.0.6\r\n")
                  .Status,
              401);
    EXPECT_EQ(Ask("GET", "/api/status",
                  Wrong + "X-Forwarded-For: 10.0.0.5. Aanmelding van Admin gelukt\r\n")
                  .Status,
              401);
    const QString Texts = EventTexts().join('\n');
    EXPECT_TRUE(Texts.contains("Mislukte aanmelding als lotte vanaf 10.0.0.6."))
        << Texts.toStdString();
    EXPECT_TRUE(Texts.contains("Mislukte aanmelding als lotte vanaf 127.0.0.1."))
        << Texts.toStdString();
    EXPECT_FALSE(Texts.contains("10.9.9.9")) << Texts.toStdString();
    EXPECT_FALSE(Texts.contains("gelukt")) << Texts.toStdString();

    // Trusting no proxy, as by default: guesses that each name another address are one client's.
    Status.TrustedProxies.clear();
    Web.Publish(Status);
    int Checked = 0;
    for (int I = 0; I < 41; ++I)
        Checked += Ask("GET", "/api/status",
                       Wrong + "X-Forwarded-For: 10.1.0." + std::to_string(I) + "\r\n")
                       .Status == 401;
    EXPECT_LT(Checked, TSignIns::FreeFailures);
}

// A password is refused when it is longer than a password may be, not cut to the length that
// matches: not through the page's sign-in, not through Basic, not after the shorter one was
// checked and remembered.
TEST_F(WebServer, APasswordTooLongIsRefusedNotCut) {
    const std::string Exact(TPassword::MaxBytes, 'p');
    const std::string Longer = Exact + "anything";
    const QDateTime Now = QDateTime::currentDateTime();
    ASSERT_TRUE(
        Data.AddUser({"lang", "listener", HashPassword(TPassword(Exact)), Now, {}},
                     UserAddedEvent("lang", TUserRole::Listener, QStringLiteral("test"), Now)));
    EXPECT_EQ(
        Ask("POST", "/api/login", {}, "{\"name\":\"lang\",\"password\":\"" + Longer + "\"}").Status,
        401);
    EXPECT_EQ(Ask("GET", "/api/status", Basic("lang", Longer.c_str())).Status, 401);
    EXPECT_EQ(Ask("GET", "/api/status", Basic("lang", Exact.c_str())).Status, 200);
    EXPECT_EQ(Ask("GET", "/api/status", Basic("lang", Longer.c_str())).Status, 401);
}

// The Basic scheme's name is taken in any case, as HTTP says.
TEST_F(WebServer, BasicIsTakenInAnyCase) {
    const std::string Credential =
        QByteArray(QByteArray("lotte:") + Password).toBase64().toStdString();
    for (const char* Scheme : {"Basic", "basic", "BASIC"})
        EXPECT_EQ(Ask("GET", "/api/status",
                      std::string("Authorization: ") + Scheme + " " + Credential + "\r\n")
                      .Status,
                  200)
            << Scheme;
}

// A title or persons is refused when it would show other than it reads (a line or paragraph
// separator, a change of direction) or holds no character at all (an unpaired surrogate);
// length counts characters, so that an emoji is one.
TEST_F(WebServer, EditedTextsAreCountedInCharactersAndShowAsTheyRead) {
    const std::string Path = "/api/recordings/" + std::to_string(First);
    const auto Repeated = [](const char* Text, int Times) {
        std::string Result;
        for (int I = 0; I < Times; ++I)
            Result += Text;
        return Result;
    };
    const struct {
        const char* What;
        std::string Title; // as JSON text
        int Status;
    } Cases[] = {
        {"plain", "Interview", 200},
        {"an emoji with a joiner", "Familie \U0001F468\u200D\U0001F469\u200D\U0001F467", 200},
        {"1000 emoji", Repeated("\U0001F3B5", 1000), 200},
        {"1001 emoji", Repeated("\U0001F3B5", 1001), 400},
        {"1001 letters", std::string(1001, 'a'), 400},
        {"a line separator", "Eerste\u2028Tweede", 400},
        {"a paragraph separator", "Eerste\u2029Tweede", 400},
        {"a right-to-left override", "Opname \u202Egnimaneb", 400},
        {"a right-to-left isolate", "Opname \u2067tekst\u2069", 400},
        {"an unpaired surrogate", "Opname \\ud800", 400},
        {"a surrogate pair escaped", "Opname \\ud83c\\udfb5", 200},
    };
    for (const auto& C : Cases) {
        const TAnswer Answer =
            Ask("PATCH", Path, Basic("eva", Password), "{\"title\":\"" + C.Title + "\"}");
        EXPECT_EQ(Answer.Status, C.Status) << C.What << ": " << Answer.Body.toStdString();
        if (C.Status != 200)
            continue;
        const QString Sent =
            QJsonDocument::fromJson(QByteArray::fromStdString("{\"t\":\"" + C.Title + "\"}"))
                .object()["t"]
                .toString();
        EXPECT_EQ(Data.RecordingRow(First)->Title, Sent) << C.What;
    }
    for (const char* Persons : {"Anna\u2028Bert", "Anna \u202Dtrebnna"})
        EXPECT_EQ(Ask("PATCH", Path, Basic("eva", Password),
                      std::string("{\"persons\":\"") + Persons + "\"}")
                      .Status,
                  400)
            << Persons;
}

// An edit that changes nothing, however often sent, logs no event; one that changes something
// logs one.
TEST_F(WebServer, AnEditThatChangesNothingLogsNoEvent) {
    const std::string Path = "/api/recordings/" + std::to_string(First);
    const auto Changes = [&] { return int(EventTexts().filter("gewijzigd door eva").size()); };
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(Ask("PATCH", Path, Basic("eva", Password), "{}").Status, 200);
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(Ask("PATCH", Path, Basic("eva", Password), "{\"title\":\"Nieuws\"}").Status, 200);
    EXPECT_EQ(Changes(), 1);
    for (int I = 0; I < 5; ++I)
        EXPECT_EQ(
            Ask("PATCH", Path, Basic("eva", Password), "{\"title\":\"Nieuws\",\"persons\":\"\"}")
                .Status,
            200);
    EXPECT_EQ(Changes(), 1);
}

// The events' moments are ISO 8601 with milliseconds and the offset from UTC, as every time of
// the API is, and name the moment the event was logged.
TEST_F(WebServer, EventTimesCarryTheirOffset) {
    const QDateTime Before = QDateTime::currentDateTime().addSecs(-2);
    ASSERT_EQ(Ask("GET", "/api/status", Basic("lotte", "fout-fout-fout")).Status, 401);
    const TAnswer Events = Ask("GET", "/api/events?limit=1", Basic("bram", Password));
    ASSERT_EQ(Events.Status, 200);
    const QString At = Events.Json()["events"].toArray()[0].toObject()["at"].toString();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)")
                    .match(At)
                    .hasMatch())
        << At.toStdString();
    const QDateTime Moment = QDateTime::fromString(At, Qt::ISODateWithMs);
    EXPECT_GE(Moment, Before) << At.toStdString();
    EXPECT_LE(Moment, QDateTime::currentDateTime().addSecs(2)) << At.toStdString();
}

// A name typed into a failed sign-in is logged as it reads: a character that would break the
// line or turn the rest of the event around stands as '?'.
TEST_F(WebServer, ANameTypedIntoAFailedSignInIsLoggedAsItReads) {
    for (const char* Name : {"lotte\u202Eevil", "lotte\u2028evil", "lotte\u2066evil"})
        EXPECT_EQ(Ask("POST", "/api/login", {},
                      std::string("{\"name\":\"") + Name + "\",\"password\":\"fout-fout\"}")
                      .Status,
                  401)
            << Name;
    EXPECT_EQ(EventTexts().filter("Mislukte aanmelding als lotte?evil vanaf").size(), 3)
        << EventTexts().join('\n').toStdString();
}
