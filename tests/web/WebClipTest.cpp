#include "control/accounts/Accounts.h"
#include "support/ClipFixture.h"
#include "support/DatabaseLock.h"
#include "support/HttpClient.h"
#include "support/WaitUntil.h"
#include "support/WebServing.h"
#include "web/PathFreeText.h"
#include "web/WebServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

// The web server's clips, the one rule for reading audio, what listeners see of paths, and a
// database that another program holds locked; through real sockets.

namespace {

const char* const Password = "geheim-wachtwoord";

class WebClip : public testing::Test, public TClipFixture {
protected:
    void SetUp() override {
        // The clips' temporary folders go here, where the test sees them.
        qputenv("TMPDIR", Temporary.path().toUtf8());
        for (const auto& [Name, Role] :
             {std::pair{"lotte", TUserRole::Listener}, std::pair{"eva", TUserRole::Editor}}) {
            const QDateTime Now = QDateTime::currentDateTime();
            ASSERT_TRUE(
                Data.AddUser({Name, UserRoleName(Role), HashPassword(TPassword(Password)), Now, {}},
                             UserAddedEvent(Name, Role, QStringLiteral("test"), Now)));
        }
        Publish(Dir.path());
        Port = StartOnFreePort(Web, 18380);
        ASSERT_NE(Port, 0);
    }
    void TearDown() override { qunsetenv("TMPDIR"); }

    void Publish(const QString& RootFolder, const TWebStatus& Lines = {}) {
        TWebStatus Status = Lines;
        Status.DatabaseOpen = true;
        Status.DatabasePath = Dir.filePath(QStringLiteral("Vantor2026.sqlite"));
        Status.RootFolder = RootFolder;
        Web.Publish(Status);
    }

    static std::string Request(const std::string& Path, const std::string& Headers) {
        return "GET " + Path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + Headers +
               "\r\n";
    }
    TAnswer Ask(const std::string& Path, const std::string& Headers = {}) {
        TConnection Client(Port);
        return Parse(Client.Ask(Request(Path, Headers), std::chrono::seconds(30)));
    }

    // Signs Name in; the cookie header of its session.
    std::string SignIn(const char* Name) {
        TConnection Client(Port);
        const std::string Body =
            std::string("{\"name\":\"") + Name + "\",\"password\":\"" + Password + "\"}";
        const TAnswer Answer =
            Parse(Client.Ask("POST /api/login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                             "Content-Type: application/json\r\nContent-Length: " +
                                 std::to_string(Body.size()) + "\r\n\r\n" + Body,
                             std::chrono::seconds(30)));
        EXPECT_EQ(Answer.Status, 200) << Answer.Body.toStdString();
        const std::string Cookie = Answer.Header("set-cookie");
        return "Cookie: " + Cookie.substr(0, Cookie.find(';')) + "\r\n";
    }

    // How many events of the log begin with Text.
    int EventsStartingWith(const QString& Text) {
        const TListingPage Page = Data.ReadPage(EventsListing({}, 200));
        return int(
            std::count_if(Page.Rows.begin(), Page.Rows.end(), [&](const QVector<QVariant>& Row) {
                return Row.value(4).toString().startsWith(Text);
            }));
    }

    // The clips' temporary folders that hold anything.
    QStringList TemporaryClips() const {
        QStringList Held;
        for (const QString& Folder :
             QDir(Temporary.path()).entryList({"vantor2026-fragment-*"}, QDir::Dirs))
            if (!QDir(Temporary.filePath(Folder))
                     .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                Held << Folder;
        return Held;
    }

    QTemporaryDir Temporary;
    TWebServer Web;
    int Port = 0;
};

std::string ClipPath(const char* From, const char* To) {
    return std::string("/api/clip?from=") + From + "%2B01:00&to=" + To + "%2B01:00&format=wav";
}

} // namespace

// A recording whose file the rule refuses (a link to a file outside the recordings folder, or
// any file once the settings name another recordings folder) is listed as deleted, its audio is
// not served, and a clip over it holds silence where it was, never its samples.
TEST_F(WebClip, NoPathReadsAudioThatTheAudioRouteRefuses) {
    const int32_t Kept = AddRecording(At("2026-03-05T13:59:50.000+01:00"),
                                      At("2026-03-05T14:00:00.000+01:00"), 8000, 1);
    const int32_t Linked = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                        At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
    QTemporaryDir Outside;
    const QString Path = Data.RecordingFile(Linked)->Path;
    const QString Copy = Outside.filePath(QStringLiteral("buiten.wav"));
    ASSERT_TRUE(QFile::rename(Path, Copy));
    ASSERT_TRUE(QFile::link(Copy, Path));
    const std::string Lotte = SignIn("lotte");

    const auto Listed = [&](int32_t Id) {
        const QJsonArray List = Ask("/api/recordings", Lotte).Json()["recordings"].toArray();
        for (const QJsonValue& Row : List)
            if (Row["id"].toInt() == Id)
                return Row["deleted"].toBool();
        ADD_FAILURE() << "not listed: " << Id;
        return false;
    };
    const auto Audio = [&](int32_t Id) {
        return Ask("/api/recordings/" + std::to_string(Id) + "/audio", Lotte).Status;
    };
    EXPECT_EQ(Audio(Linked), 404);
    EXPECT_TRUE(Listed(Linked));
    EXPECT_EQ(Audio(Kept), 200);
    EXPECT_FALSE(Listed(Kept));
    const TAnswer Clip = Ask(ClipPath("2026-03-05T13:59:58", "2026-03-05T14:00:04"), Lotte);
    ASSERT_EQ(Clip.Status, 200) << Clip.Body.toStdString();
    const QByteArray Samples = Clip.Body.right(4 * 8000 * 2);
    EXPECT_EQ(Samples, QByteArray(Samples.size(), '\0')) << "the linked file's tone";
    const TAnswer Manifest = Ask(Clip.Header("x-vantor-manifest"), Lotte);
    ASSERT_EQ(Manifest.Status, 200);
    EXPECT_EQ(Manifest.Json()["gaps"][0]["cause"].toString(), "file-unavailable");
    for (const QString& Folder : {Dir.path(), Outside.path(), Temporary.path()})
        EXPECT_FALSE(Manifest.Body.contains(Folder.toUtf8())) << Manifest.Body.toStdString();

    // The recordings folder moved: what lies under the old one is not read any more.
    const QString Moved = Dir.filePath(QStringLiteral("nieuw"));
    ASSERT_TRUE(QDir().mkpath(Moved));
    Publish(Moved);
    EXPECT_EQ(Audio(Kept), 404);
    EXPECT_TRUE(Listed(Kept));
    const TAnswer Refused = Ask(ClipPath("2026-03-05T13:59:58", "2026-03-05T14:00:04"), Lotte);
    EXPECT_EQ(Refused.Status, 400);
    EXPECT_FALSE(Refused.Body.contains(Dir.path().toUtf8())) << Refused.Body.toStdString();
}

// The status names the running file and any trouble by file names, never by the server's paths.
TEST_F(WebClip, TheStatusNamesFilesNotPaths) {
    TWebStatus Lines;
    Lines.FileText = Dir.filePath(QStringLiteral("2026/03/05/05032026141.mp3"));
    Lines.InfoText = QStringLiteral("Kan %1 niet openen: geen toestemming.")
                         .arg(Dir.filePath(QStringLiteral("Vantor2026.sqlite")));
    Lines.TroubleText = QStringLiteral("Geen kopie van /srv/archief/05032026141.mp3 sinds 05/03.");
    Publish(Dir.path(), Lines);
    const TAnswer Status = Ask("/api/status", SignIn("lotte"));
    ASSERT_EQ(Status.Status, 200);
    for (const char* Folder : {"/srv/archief"})
        EXPECT_FALSE(Status.Body.contains(Folder)) << Status.Body.toStdString();
    EXPECT_FALSE(Status.Body.contains(Dir.path().toUtf8())) << Status.Body.toStdString();
    const QJsonArray Shown = Status.Json()["lines"].toArray();
    EXPECT_EQ(Shown[0].toString(), "05032026141.mp3");
    EXPECT_EQ(Shown[1].toString(), "Kan Vantor2026.sqlite niet openen: geen toestemming.");
    EXPECT_EQ(Status.Json()["trouble"].toString(), "Geen kopie van 05032026141.mp3 sinds 05/03.");
}

// Paths become the names they end in; a slash inside a date, a word or a folder's blank is no
// path of its own.
TEST(PathFreeText, PathsBecomeNames) {
    const struct {
        const char* Text;
        QStringList Folders;
        const char* Shown;
    } Cases[] = {
        {"Kan /var/lib/x/db.sqlite niet openen.", {}, "Kan db.sqlite niet openen."},
        {"Map /srv/opnames/ bestaat niet", {}, "Map opnames bestaat niet"},
        {"Op 05/03 om 14:00, 128 km/h", {}, "Op 05/03 om 14:00, 128 km/h"},
        {"(/tmp/a.wav)", {}, "(a.wav)"},
        {"Kan /srv/mijn opnames/2026/03/05/05032026141.mp3 niet lezen",
         {"/srv/mijn opnames"},
         "Kan 05032026141.mp3 niet lezen"},
        {"Een / alleen", {}, "Een / alleen"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PathFreeText(QString::fromUtf8(Case.Text), Case.Folders).toStdString(),
                  Case.Shown);
}

// A clip gives up its place once it is made: a listener who takes two clips in slowly holds no
// place another account needs, and neither clip waits in the temporary folder meanwhile. One
// account has two clips in hand at most.
TEST_F(WebClip, ASlowReaderHoldsNoPlaceAndNoTemporaryFile) {
    // Two minutes of 44.1 kHz stereo: 21 MB of WAV, far more than the sockets hold.
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:02:00.000+01:00"), 44100,
                 2);
    const std::string Lotte = SignIn("lotte");
    std::vector<std::unique_ptr<TConnection>> Slow;
    for (int I = 0; I < TClipDesk::PerAccount; ++I) {
        Slow.push_back(std::make_unique<TConnection>(Port, 4096));
        ASSERT_TRUE(Slow.back()->Send(
            Request(ClipPath("2026-03-05T14:00:00", "2026-03-05T14:02:00"), Lotte)));
        EXPECT_EQ(Parse(Slow.back()->ReadHead(std::chrono::seconds(60))).Status, 200) << I;
    }
    EXPECT_EQ(TemporaryClips(), QStringList());
    const TAnswer Third = Ask(ClipPath("2026-03-05T14:00:00", "2026-03-05T14:00:01"), Lotte);
    EXPECT_EQ(Third.Status, 429);
    EXPECT_FALSE(Third.Header("retry-after").empty());
    EXPECT_EQ(Ask(ClipPath("2026-03-05T14:00:00", "2026-03-05T14:00:01"), SignIn("eva")).Status,
              200);
}

// A clip whose client has gone is not made to its end: the temporary folder empties and no clip
// is logged as made.
TEST_F(WebClip, AClipStopsWhenItsClientGoes) {
    const int32_t Id = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                    At("2026-03-05T14:00:10.000+01:00"), 44100, 2);
    const std::string Lotte = SignIn("lotte");
    {
        // Three hours at 44.1 kHz stereo: 1.9 GB of WAV, were it made to the end.
        TConnection Client(Port);
        ASSERT_TRUE(
            Client.Send(Request(ClipPath("2026-03-05T14:00:00", "2026-03-05T17:00:00"), Lotte)));
        ASSERT_TRUE(
            WaitUntil([&] { return !TemporaryClips().isEmpty(); }, std::chrono::seconds(30)));
    }
    EXPECT_TRUE(WaitUntil([&] { return TemporaryClips().isEmpty(); }, std::chrono::seconds(60)));
    // The events are written in order: once a later one is in, a clip made before it would be.
    EXPECT_EQ(Ask("/api/recordings/" + std::to_string(Id) + "/audio?download=1", Lotte).Status,
              200);
    const QString Downloaded =
        QStringLiteral("Opname %1 gedownload").arg(Data.RecordingFile(Id)->FileName);
    ASSERT_TRUE(
        WaitUntil([&] { return EventsStartingWith(Downloaded) == 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(EventsStartingWith("Fragment van"), 0);
}

// Each account keeps its own manifests: one account's many clips push out only its own.
TEST_F(WebClip, ManifestsAreKeptPerAccount) {
    AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
    const std::string Eva = SignIn("eva"), Lotte = SignIn("lotte");
    const std::string Short = ClipPath("2026-03-05T14:00:00", "2026-03-05T14:00:01");
    const std::string EvasManifest = Ask(Short, Eva).Header("x-vantor-manifest");
    std::string LottesFirst;
    for (int I = 0; I <= TClipDesk::ManifestsPerAccount; ++I) {
        const TAnswer Clip = Ask(Short, Lotte);
        ASSERT_EQ(Clip.Status, 200) << I;
        if (I == 0)
            LottesFirst = Clip.Header("x-vantor-manifest");
    }
    EXPECT_EQ(Ask(EvasManifest, Eva).Status, 200);
    EXPECT_EQ(Ask(LottesFirst, Lotte).Status, 404);
}

// While another program holds the database exclusively, every request that needs it is answered
// 503 with when to try again, in Dutch, and at once: 24 requests sent together are all answered
// while the lock lasts, not one after another at the lock's pace.
TEST_F(WebClip, AnExclusiveLockIsA503ForEveryRequestAtOnce) {
    const std::string Lotte = SignIn("lotte");
    TDatabaseLock Lock(Dir.filePath(QStringLiteral("Vantor2026.sqlite")), 12);
    constexpr int Sent = 24;
    std::vector<TAnswer> Answers(Sent);
    std::vector<std::thread> Senders;
    for (int I = 0; I < Sent; ++I)
        Senders.emplace_back([&, I] { Answers[size_t(I)] = Ask("/api/recordings", Lotte); });
    for (std::thread& Sender : Senders)
        Sender.join();
    for (const TAnswer& Answer : Answers) {
        EXPECT_EQ(Answer.Status, 503) << Answer.Body.toStdString();
        EXPECT_EQ(Answer.Header("retry-after"), std::to_string(TDataLane::BusyPause.count()));
        EXPECT_TRUE(Answer.Json()["error"].toString().contains("vergrendeld"))
            << Answer.Body.toStdString();
    }
}

// While another program holds a write lock, listening, downloading and signing in go on, wrong
// passwords are still counted, and their events are written once the lock is gone.
TEST_F(WebClip, AWriteLockFailsNoListenerAndNoSignInLimit) {
    const int32_t Id = AddRecording(At("2026-03-05T14:00:00.000+01:00"),
                                    At("2026-03-05T14:00:10.000+01:00"), 8000, 1);
    const std::string Lotte = SignIn("lotte");
    const std::string Audio = "/api/recordings/" + std::to_string(Id) + "/audio";
    const QDateTime Now = QDateTime::currentDateTime();
    ASSERT_TRUE(Data.AddUser({"noor", "listener", HashPassword(TPassword(Password)), Now, {}},
                             UserAddedEvent("noor", TUserRole::Listener, "test", Now)));
    {
        TDatabaseLock Lock(Dir.filePath(QStringLiteral("Vantor2026.sqlite")), 15,
                           TDatabaseLock::TKind::Immediate);
        EXPECT_EQ(Ask(Audio, Lotte).Status, 200);
        EXPECT_EQ(Ask(Audio + "?download=1", Lotte).Status, 200);
        // A correct password not checked before is let in, though its moment cannot be noted.
        EXPECT_EQ(Ask("/api/me", Basic("noor", Password)).Status, 200);
        for (int I = 0; I < TSignIns::FreeFailures; ++I)
            EXPECT_EQ(Ask("/api/status", Basic("eva", "fout-fout-fout")).Status, 401) << I;
        EXPECT_EQ(Ask("/api/status", Basic("eva", Password)).Status, 429);
        EXPECT_EQ(EventsStartingWith("Mislukte aanmelding als eva"), 0);
    }
    const QString Name = Data.RecordingFile(Id)->FileName;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return EventsStartingWith("Mislukte aanmelding als eva") == TSignIns::FreeFailures &&
                   EventsStartingWith("Opname " + Name + " beluisterd door lotte") == 1 &&
                   EventsStartingWith("Opname " + Name + " gedownload door lotte") == 1;
        },
        std::chrono::seconds(30)));
}

// An event for a database the run has left, which can no longer be opened, holds up the events
// of the database in use no longer than one try: it is counted as lost there instead.
TEST(DataLane, AnEventOfADatabaseThatIsGoneHoldsUpNoOther) {
    QTemporaryDir Dir;
    const QString DbPath = Dir.filePath(QStringLiteral("Vantor2026.sqlite"));
    TLogData Data(DbPath);
    TDataLane Lane(4);
    const QDateTime Now = QDateTime::currentDateTime();
    Lane.Record(Dir.filePath(QStringLiteral("weg/Vantor2026.sqlite")),
                {Now, TEventWord::Notice, QStringLiteral("web"), QStringLiteral("oud"), {}});
    Lane.Record(DbPath,
                {Now, TEventWord::Notice, QStringLiteral("web"), QStringLiteral("nieuw"), {}});
    const auto Texts = [&] {
        QStringList Found;
        for (const QVector<QVariant>& Row : Data.ReadPage(EventsListing({}, 10)).Rows)
            Found << Row.value(4).toString();
        return Found;
    };
    ASSERT_TRUE(WaitUntil([&] { return Texts().contains("nieuw"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(Texts().contains(
        "1 gebeurtenissen van de webpagina zijn niet opgeslagen: de database nam ze niet aan."))
        << Texts().join(" | ").toStdString();
}
