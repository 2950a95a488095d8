// Times what a listener waits for on the web page with a log of 100,000 recordings (eleven years
// of hourly files, titles and persons varied, a gap every 20th hour): the day view
// (/api/coverage) of 30 days picked at random, and the find (/api/recordings) with a name over
// two years, its first page and its eleventh (through after=), and a text no recording holds
// over all years. Each is asked over real HTTP of the program itself, running windowless with
// [Web] Listen on a kept-alive connection, so that its figure holds all a user waits for
// (request thread, database lane, account check, JSON, file checks). The reference is the sqlite3
// command running the statements behind each answer on the same file, with the same values;
// its own start is taken out as in coverage_bench.

#include "Sqlite3Reference.h"
#include "base/uConfig.h"
#include "control/evidence/Coverage.h"
#include "data/LongestRecording.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs per comparison; seven is odd, so Median picks the true middle value.
constexpr int Runs = 7;
// One recording per hour, so 100,000 hours come to about 4166 days, a little over eleven years
// from First.
constexpr int Recordings = 100000;
// Days asked for in the day-view comparison; each one adds its own block of statements to the
// reference script.
constexpr int DayPicks = 30;
// How often each find page is asked in one timed run, and how often its statement is repeated in
// the matching script.
constexpr int PageRepeats = 10;
// The start of the first recording; file times, gaps and the picked days are all reckoned from
// here.
const QDateTime First(QDate(2015, 1, 1), QTime(0, 0));
// The listener account that AddAccount creates through --user-add and that main logs in with over
// HTTP.
const char* const Account = "luisteraar";
const char* const Password = "bench-wachtwoord";

// The statements behind the answers, as the store runs them.
const QString RowColumns = QStringLiteral(
    "SELECT id, rec_dt, preset_name, format, filename, filepath, title, persons, duration_sec, "
    "t.start_at, t.end_at, s.sha256 FROM recordings "
    "LEFT JOIN recording_times t ON t.recording_id = recordings.id "
    "LEFT JOIN seals s ON s.recording_id = recordings.id");
// CoverageScript sets :earliest to the day's start less LongestRecordingMs, which gives start_ms a
// lower bound next to the overlap test on end_ms.
const char* const TimesQuery =
    "SELECT recording_id, start_at, end_at, frames, sample_rate, drift_ppm, clock_synced, "
    "clock_max_error_us, end_estimated FROM recording_times WHERE start_ms < :to AND start_ms "
    ">= :earliest AND (end_ms IS NULL OR end_ms > :from) ORDER BY start_ms, recording_id;\n";
// A gap with no to_ms yet counts as reaching past :from, so only its start is tested.
const char* const GapsQuery = "SELECT id, from_at, to_at, cause FROM gaps WHERE from_ms < :to AND "
                              "(to_ms IS NULL OR to_ms > :from) ORDER BY from_ms, id;\n";
// Run once for each of the day's 24 hours, with :d the weekday from QDate::dayOfWeek, 1 for Monday
// to 7 for Sunday.
const char* const ScheduleQuery = "SELECT preset_id FROM schedule WHERE day=:d AND hour=:h;\n";
// Asked once for each recording that the day overlaps.
const char* const FileQuery =
    "SELECT id, filename, filepath, format FROM recordings WHERE id=:id;\n";

// Title stems; FillLog appends the recording's index, so no two titles are the same.
const QStringList Programmes = {
    QStringLiteral("Ochtendnieuws"),     QStringLiteral("Gemeenteraad"),
    QStringLiteral("Muziekuur"),         QStringLiteral("Sportcafé"),
    QStringLiteral("Zitting rechtbank"), QStringLiteral("Kerkdienst"),
    QStringLiteral("Verkeer en weer"),   QStringLiteral("Jazz op zondag"),
    QStringLiteral("Regioblik"),         QStringLiteral("Interview"),
    QStringLiteral("Hoorzitting"),       QStringLiteral("Nachtprogramma")};
// The pool of persons that FillLog draws from at random; the find benchmark searches for a surname
// taken from it.
const QStringList People = {QStringLiteral("Anna de Vries"),  QStringLiteral("Bram Jansen"),
                            QStringLiteral("Chantal Bakker"), QStringLiteral("Daan Visser"),
                            QStringLiteral("Eva Smit"),       QStringLiteral("Fleur Meijer"),
                            QStringLiteral("Gert de Boer"),   QStringLiteral("Hanna Mulder"),
                            QStringLiteral("Iris de Groot"),  QStringLiteral("Joost Bos"),
                            QStringLiteral("Karin Vos"),      QStringLiteral("Lucas Peters"),
                            QStringLiteral("Mila Hendriks"),  QStringLiteral("Noah van Dijk"),
                            QStringLiteral("Olga Dekker"),    QStringLiteral("Pieter Brouwer"),
                            QStringLiteral("Roos de Wit"),    QStringLiteral("Sem Dijkstra"),
                            QStringLiteral("Tess Smits"),     QStringLiteral("Umut Yilmaz")};

// One file an hour for Recordings hours, two in three with a title and persons, and every 20th
// hour a gap inside the file.
void FillLog(TLogData& Data) {
    // Preset 1 is read once and then used both for the schedule and for every logged recording.
    TPreset P;
    Data.GetPreset(1, P);
    // Every hour of weekdays 1 to 7 gets P's id, except hour 3, which gets 0; the day view reads
    // these back through ScheduleQuery.
    for (int Day = 1; Day <= 7; ++Day)
        for (int Hour = 0; Hour < 24; ++Hour)
            Data.SetSchedulePreset(Day, Hour, Hour == 3 ? 0 : P.Id);
    // A fixed seed makes every build draw the same titles, persons and gaps, so figures stay
    // comparable from run to run.
    std::mt19937 Random(11);
    std::uniform_int_distribution<qsizetype> AnyProgramme(0, Programmes.size() - 1);
    std::uniform_int_distribution<qsizetype> AnyPerson(0, People.size() - 1);
    // One transaction around all 100,000 recordings; outside a transaction SQLite would commit
    // each statement on its own.
    QSqlQuery(Data.Connection()).exec(QStringLiteral("BEGIN"));
    for (int I = 0; I < Recordings; ++I) {
        // Every start but the first is 15 ms late, and every end is 15 ms past the hour. Files
        // therefore join end to start with no gap: file 0 runs from 00:00 to 01:00:00.015, and
        // file 1 runs from there to 02:00:00.015.
        const QDateTime Start = First.addSecs(3600LL * I).addMSecs(I == 0 ? 0 : 15);
        const QDateTime End = First.addSecs(3600LL * (I + 1)).addMSecs(15);
        // Day, month, year and hour, followed by 1: the first file is 01012015001.mp3.
        const QString Name = Start.toString(QStringLiteral("ddMMyyyyhh")) + QStringLiteral("1.mp3");
        TAudioTimes Times;
        // The quoted part of the format is literal text, so the first file's path is
        // /srv/opnamen/2015/01/01/01012015001.mp3.
        Times.RecordingId = Data.LogRecording(
            P, Start, 1, Name, Start.toString(QStringLiteral("'/srv/opnamen/'yyyy/MM/dd/")) + Name);
        Times.Start = Start;
        Times.End = End;
        Times.SampleRate = 44100;
        // Frames at 44100 Hz from the span in milliseconds, as ms × 441 / 10: 3,600,000 ms give
        // 158,760,000 frames.
        Times.Frames = Start.msecsTo(End) * 441 / 10;
        Data.SetAudioTimes(Times);
        // Stored as a whole 3600 s, even for the first file's extra 15 ms.
        Data.SetRecordingDuration(Times.RecordingId, 3600);
        // Only recordings with I % 3 equal to 1 or 2 get a title and persons, which is two in
        // three; the rest keep none.
        if (I % 3 != 0) {
            QStringList Persons;
            // I % 3 + 1 names are drawn: two when I % 3 is 1, three when it is 2. The same name
            // may be drawn twice into one list.
            for (int N = 0; N <= I % 3; ++N)
                Persons << People[AnyPerson(Random)];
            Data.UpdateRecordingMeta(Times.RecordingId,
                                     Programmes[AnyProgramme(Random)] + u' ' + QString::number(I),
                                     Persons.join(QStringLiteral(", ")));
        }
        // For I = 10, 30, 50 and so on, a gap of 0.5 to 90 s starts 60 to 3000 s into the file. It
        // therefore ends by 3090 s, inside the hour.
        if (I % 20 == 10) {
            const QDateTime From = Start.addSecs(std::uniform_int_distribution(60, 3000)(Random));
            // Causes cycle through GapCauses by I / 20: I = 10 takes the first cause and I = 30
            // the second.
            Data.LogGap(From, From.addMSecs(std::uniform_int_distribution(500, 90000)(Random)),
                        GapCauseCode(GapCauses[size_t(I / 20) % GapCauses.size()].Cause));
        }
    }
    QSqlQuery(Data.Connection()).exec(QStringLiteral("COMMIT"));
}

sockaddr_in Loopback(int Port) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

// A connected socket to the loopback port; -1 when nothing listens there.
int ConnectTo(int Port) {
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in Address = Loopback(Port);
    if (Socket >= 0 &&
        ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0)
        return Socket;
    // A socket whose connect failed is closed here, so the polling in TRunningProgram does not
    // hold one open for each try.
    if (Socket >= 0)
        ::close(Socket);
    return -1;
}

// A blocking HTTP/1.1 client on one kept-alive connection to the loopback port, opened anew when
// the server has closed it.
class THttpClient {
public:
    // Connects lazily: the first Request opens the socket.
    explicit THttpClient(int Port) : FPort(Port) {}
    ~THttpClient() { Close(); }

    // Headers hold the status line and header lines up to their last CRLF; Body holds exactly
    // Content-Length bytes.
    struct TAnswer {
        int Status = 0;
        QByteArray Headers;
        QByteArray Body;
    };

    TAnswer Request(const QByteArray& Method, const QByteArray& Target,
                    const QByteArray& Body = {}) {
        // The cookie last set by the server goes back with every request, which keeps main's login
        // valid for all later asks. Content-Length is sent even when it is 0, and Content-Type
        // only when there is a body.
        const QByteArray Text =
            Method + ' ' + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
            (FCookie.isEmpty() ? QByteArray() : "Cookie: " + FCookie + "\r\n") +
            (Body.isEmpty() ? QByteArray() : "Content-Type: application/json\r\n") +
            "Content-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
        // A connection the server closed while idle fails on its first use: once more, anew.
        for (int Attempt = 0; Attempt < 2; ++Attempt) {
            // A new connection on first use or after Close; Connect throws when nothing listens on
            // the port.
            if (FSocket < 0)
                Connect();
            TAnswer Answer;
            if (SendAll(Text) && ReadAnswer(Answer)) {
                // Only the first Set-Cookie header is used. Its value runs from just after the 12
                // characters of "Set-Cookie: " to the next semicolon, so "a=1; Path=/" gives
                // "a=1".
                if (const qsizetype At = Answer.Headers.indexOf("Set-Cookie: "); At >= 0) {
                    const qsizetype End = Answer.Headers.indexOf(';', At);
                    FCookie = Answer.Headers.mid(At + 12, End - At - 12);
                }
                return Answer;
            }
            // A failed send or read drops the socket, so the second attempt reconnects; if that
            // one fails too, the request throws.
            Close();
        }
        throw std::runtime_error("no answer to " + Target.toStdString());
    }

private:
    // FBuffer is cleared because bytes left over from the old connection belong to no answer on
    // the new one.
    void Connect() {
        FSocket = ConnectTo(FPort);
        if (FSocket < 0)
            throw std::runtime_error("cannot connect to the program's web port");
        FBuffer.clear();
    }

    void Close() {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

    // Loops because send may take only part of the text. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of SIGPIPE, so Request can retry.
    bool SendAll(const QByteArray& Text) {
        for (qsizetype Done = 0; Done < Text.size();) {
            const ssize_t Sent =
                ::send(FSocket, Text.constData() + Done, size_t(Text.size() - Done), MSG_NOSIGNAL);
            if (Sent <= 0)
                return false;
            Done += Sent;
        }
        return true;
    }

    // Reads until Buffer holds at least Size bytes; false when the connection ends first.
    bool Fill(qsizetype Size) {
        // Each recv takes whatever has arrived, up to 64 KiB, so FBuffer may end up holding bytes
        // past Size; those are kept for the next answer.
        char Chunk[65536];
        while (FBuffer.size() < Size) {
            const ssize_t Got = ::recv(FSocket, Chunk, sizeof Chunk, 0);
            if (Got <= 0)
                return false;
            FBuffer.append(Chunk, Got);
        }
        return true;
    }

    bool ReadAnswer(TAnswer& Answer) {
        qsizetype HeadEnd;
        // Grows the buffer by at least one byte per round until the blank line that ends the
        // headers has arrived.
        while ((HeadEnd = FBuffer.indexOf("\r\n\r\n")) < 0)
            if (!Fill(FBuffer.size() + 1))
                return false;
        // Headers keep their final CRLF but not the blank line; the body begins at HeadEnd + 4.
        Answer.Headers = FBuffer.left(HeadEnd + 2);
        // The status code sits at offset 9 of a line such as "HTTP/1.1 200 OK".
        Answer.Status = Answer.Headers.mid(9, 3).toInt();
        // The header name is matched with this exact case, 16 characters long, so "Content-Length:
        // 42" gives 42. Without the header the body counts as empty.
        const qsizetype LengthAt = Answer.Headers.indexOf("Content-Length: ");
        const qsizetype Length =
            LengthAt < 0
                ? 0
                : Answer.Headers
                      .mid(LengthAt + 16, Answer.Headers.indexOf('\r', LengthAt) - LengthAt - 16)
                      .toLongLong();
        if (!Fill(HeadEnd + 4 + Length))
            return false;
        Answer.Body = FBuffer.mid(HeadEnd + 4, Length);
        // Only this answer's bytes are dropped; any bytes that follow stay in the buffer for the
        // next ReadAnswer on the kept-alive connection.
        FBuffer.remove(0, HeadEnd + 4 + Length);
        return true;
    }

    int FPort;
    // -1 whenever no connection is open; Connect and Close keep it so.
    int FSocket = -1;
    QByteArray FBuffer;
    // The session value from the last Set-Cookie, sent back as the Cookie header.
    QByteArray FCookie;
};

// A loopback port that was free a moment ago.
int FreePort() {
    // Binding to port 0 makes the kernel choose a port, which getsockname then reads back. The
    // socket is closed afterwards, so the program can bind that port itself.
    const int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address = Loopback(0);
    socklen_t Size = sizeof Address;
    if (Socket < 0 || ::bind(Socket, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
        throw std::runtime_error("no free port");
    ::close(Socket);
    return ntohs(Address.sin_port);
}

// The value as the sqlite3 command's .parameter takes it: texts quoted, numbers bare.
QByteArray ParameterLine(const QString& Name, const QVariant& Value) {
    // Texts are wrapped as "'…'" with inner single quotes doubled, so it's becomes "'it''s'". The
    // double quotes keep a text with spaces as one argument of .parameter set, and the single
    // quotes make it an SQL text literal.
    const QString Text = Value.typeId() == QMetaType::QString
                             ? QStringLiteral("\"'") +
                                   Value.toString().replace(u'\'', QStringLiteral("''")) +
                                   QStringLiteral("'\"")
                             : Value.toString();
    return (QStringLiteral(".parameter set ") + Name + u' ' + Text + u'\n').toUtf8();
}

// Each value becomes a parameter line, followed by the statement ended with a semicolon, so the
// tool runs the statement with those bindings.
QByteArray StatementScript(const TStatement& Statement) {
    QByteArray Script;
    for (const auto& [Name, Value] : Statement.Values)
        Script += ParameterLine(Name, Value);
    return Script + Statement.Sql.toUtf8() + ";\n";
}

// The statements behind the day view of Day: the ledger's (its recordings, its gaps, the
// schedule of each hour), then the day's recordings again with the file of each.
QByteArray CoverageScript(TLogData& Data, const QDate& Day) {
    // A day runs from its midnight to the next in local time, so a day with a clock change spans
    // 23 or 25 hours.
    const QDateTime From(Day, QTime(0, 0)), To(Day.addDays(1), QTime(0, 0));
    const qint64 FromMs = From.toMSecsSinceEpoch();
    // Span binds :to, :from and :earliest, which TimesQuery and GapsQuery share.
    const QByteArray Span =
        ParameterLine(QStringLiteral(":to"), To.toMSecsSinceEpoch()) +
        ParameterLine(QStringLiteral(":earliest"), FromMs - LongestRecordingMs) +
        ParameterLine(QStringLiteral(":from"), FromMs);
    QByteArray Script = Span + TimesQuery + GapsQuery;
    // Schedule lookups for all 24 hours, each preceded by its own :d and :h lines.
    for (int Hour = 0; Hour < 24; ++Hour)
        Script += ParameterLine(QStringLiteral(":d"), Day.dayOfWeek()) +
                  ParameterLine(QStringLiteral(":h"), Hour) + ScheduleQuery;
    // The day's recordings a second time, then FileQuery for each recording that
    // TLogData::AudioTimesOverlapping finds in the same span.
    Script += Span + TimesQuery;
    for (const TAudioTimes& Times : Data.AudioTimesOverlapping(From, To))
        Script += ParameterLine(QStringLiteral(":id"), Times.RecordingId) + FileQuery;
    return Script;
}

// The statement behind one find page, built by PageStatement from RowColumns and the filter's
// conditions, with 50 as its last argument.
QByteArray FindScript(const TLogFilter& Filter, const TPageStart& After) {
    return StatementScript(
        PageStatement(RowColumns, QStringLiteral("rec_dt"), FilterConditions(Filter), After, 50));
}

// Only the text is percent-encoded. The ISO dates and the cursor go in as they stand, the cursor
// being base64url text: q=some%20text&from=2020-01-01&to=2021-12-31.
QByteArray FindTarget(const TLogFilter& Filter, const QString& After = {}) {
    QByteArray Target = "/api/recordings?q=" + QUrl::toPercentEncoding(Filter.Text);
    if (Filter.From.isValid())
        Target += "&from=" + Filter.From.toString(Qt::ISODate).toLatin1();
    if (Filter.To.isValid())
        Target += "&to=" + Filter.To.toString(Qt::ISODate).toLatin1();
    if (!After.isEmpty())
        Target += "&after=" + After.toLatin1();
    return Target;
}

// The requests for Targets, asked once first, against sqlite3 running Script.
void Compare(const char* Name, THttpClient& Client, const QByteArrayList& Targets,
             const QString& DbPath, const QString& Script, const QString& Empty) {
    // One timed run asks every target in turn on the kept-alive client and throws on any status
    // other than 200.
    const auto Ask = [&] {
        for (const QByteArray& Target : Targets)
            if (const auto Answer = Client.Request("GET", Target); Answer.Status != 200)
                throw std::runtime_error(Target.toStdString() + " answered " +
                                         std::to_string(Answer.Status) + ": " +
                                         Answer.Body.toStdString());
    };
    // A first, untimed pass keeps whatever work the first requests cause out of the timings.
    Ask();
    CompareWithSqlite3(Name, Runs, Ask, DbPath, Script, Empty);
}

// The program running windowless on Folder, serving its web page; stopped with SIGTERM.
class TRunningProgram {
public:
    // Starts the program with --headless on Folder, then polls the web port every 100 ms for up to
    // 300 tries, about 30 s. It throws when the process exits or the port never answers.
    TRunningProgram(const QString& Folder, int Port) {
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start(QStringLiteral(VANTOR_EXE),
                       {QStringLiteral("--headless"), QStringLiteral("--data-dir"), Folder});
        for (int Waited = 0; Waited < 300; ++Waited) {
            if (const int Socket = ConnectTo(Port); Socket >= 0) {
                ::close(Socket);
                return;
            }
            if (FProcess.state() == QProcess::NotRunning)
                break;
            QThread::msleep(100);
        }
        throw std::runtime_error("the program does not serve its web page");
    }
    // terminate sends SIGTERM; the program then gets up to 30 s to finish.
    ~TRunningProgram() {
        FProcess.terminate();
        FProcess.waitForFinished(30000);
    }

private:
    QProcess FProcess;
};

// The password goes in on standard input, followed by a newline; main runs this on the data folder
// before starting the program.
void AddAccount(const QString& Folder) {
    QProcess P;
    P.start(QStringLiteral(VANTOR_EXE),
            {QStringLiteral("--user-add"), QLatin1String(Account), QStringLiteral("--role"),
             QStringLiteral("listener"), QStringLiteral("--data-dir"), Folder});
    P.write(QByteArray(Password) + '\n');
    P.closeWriteChannel();
    if (!P.waitForFinished(60000) || P.exitCode() != 0)
        throw std::runtime_error("--user-add failed: " + P.readAllStandardError().toStdString());
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    // The temporary folder lies under the working directory, with the X's replaced by a unique
    // suffix. It is removed when Dir goes out of scope, after Program inside the try has already
    // been stopped.
    QTemporaryDir Dir(QDir::currentPath() + QStringLiteral("/web-query-bench-XXXXXX"));
    try {
        // The port is chosen first because SetWebListen needs it.
        const int Port = FreePort();
        // The settings go into the folder the program is later started on: recordings under
        // Opnames, the database beside them, no automatic recording, and the web page on the
        // chosen loopback port.
        TConfig Settings(Dir.path());
        Settings.SetRootFolder(Dir.filePath(QStringLiteral("Opnames")));
        Settings.SetDatabasePath(Dir.filePath(QStringLiteral("Vantor2026.sqlite")));
        Settings.SetAutoRecord(false);
        Settings.SetWebListen(QStringLiteral("127.0.0.1:%1").arg(Port));
        Settings.Save();
        QDir().mkpath(Settings.RootFolder());
        const QString DbPath = Settings.DatabasePath();
        // This process fills the database through TLogData before the program starts, so the
        // program finds all 100,000 recordings at once.
        TLogData Data(DbPath);
        FillLog(Data);
        AddAccount(Dir.path());
        TRunningProgram Program(Dir.path(), Port);
        THttpClient Client(Port);
        // Logging in stores the session cookie in Client, and every later request sends it.
        const auto Login = Client.Request(
            "POST", "/api/login",
            QJsonDocument(QJsonObject{{QStringLiteral("name"), QLatin1String(Account)},
                                      {QStringLiteral("password"), QLatin1String(Password)}})
                .toJson(QJsonDocument::Compact));
        if (Login.Status != 200)
            throw std::runtime_error("login answered " + std::to_string(Login.Status));
        // The tool's run of this script measures its own start and the opening of the file, which
        // CompareWithSqlite3 takes away from each reference run.
        const QString Empty = WriteScript(Dir.filePath(QStringLiteral("empty.sql")), "SELECT 1;\n");

        // A fixed seed, so every run asks for the same 30 days.
        std::mt19937 Random(2026);
        // Days 0 to 4165, the 4166 whole days covered by recordings from First.
        std::uniform_int_distribution<int> AnyDay(0, Recordings / 24 - 1);
        QByteArrayList DayTargets;
        QByteArray DayScript;
        for (int I = 0; I < DayPicks; ++I) {
            // A day may be picked twice; its script is then added twice as well, matching the
            // requests.
            const QDate Day = First.date().addDays(AnyDay(Random));
            DayTargets << "/api/coverage?date=" + Day.toString(Qt::ISODate).toLatin1();
            DayScript += CoverageScript(Data, Day);
        }
        Compare("day view of 30 days", Client, DayTargets, DbPath,
                WriteScript(Dir.filePath(QStringLiteral("days.sql")), DayScript), Empty);

        // The filter's fields are From, To and Text: two years, and a surname drawn into the
        // persons by FillLog.
        const TLogFilter Name{QDate(2020, 1, 1), QDate(2021, 12, 31), QStringLiteral("de Vries")};
        // The same first-page request ten times in one timed run, against the same statement
        // repeated ten times in the script.
        Compare("find, first page, 10 times", Client, QByteArrayList(PageRepeats, FindTarget(Name)),
                DbPath,
                WriteScript(Dir.filePath(QStringLiteral("first.sql")),
                            FindScript(Name, {}).repeated(PageRepeats)),
                Empty);

        // The eleventh page begins where the tenth, reached through the pages before, ends.
        QString Next;
        // Follows the "next" cursor from page 1 to page 10; after the loop, Next is the cursor
        // that opens the eleventh page.
        for (int Page = 1; Page <= 10; ++Page)
            Next = QJsonDocument::fromJson(Client.Request("GET", FindTarget(Name, Next)).Body)
                       .object()
                       .value(QStringLiteral("next"))
                       .toString();
        // The cursor decodes to two lines, a text and a number. These become the TPageStart for
        // FindScript, so the reference runs the same page.
        const QList<QByteArray> Cursor =
            QByteArray::fromBase64(Next.toLatin1(), QByteArray::Base64UrlEncoding).split('\n');
        const TPageStart After{QString::fromUtf8(Cursor.value(0)), Cursor.value(1).toLongLong()};
        Compare("find, 11th page, 10 times", Client,
                QByteArrayList(PageRepeats, FindTarget(Name, Next)), DbPath,
                WriteScript(Dir.filePath(QStringLiteral("later.sql")),
                            FindScript(Name, After).repeated(PageRepeats)),
                Empty);

        // A text that no title or person holds, with no dates, asked once across all years.
        const TLogFilter Nowhere{{}, {}, QStringLiteral("Zwitsal")};
        Compare("find over all years, no hit", Client, {FindTarget(Nowhere)}, DbPath,
                WriteScript(Dir.filePath(QStringLiteral("none.sql")), FindScript(Nowhere, {})),
                Empty);
    } catch (const std::exception& E) {
        // Any failure in setup, in a request or in sqlite3 prints this message and exits with 1.
        // Client and Program are destroyed first as the stack unwinds, which stops the program.
        std::fprintf(stderr, "web_query_bench: %s\n", E.what());
        return 1;
    }
    return 0;
}
