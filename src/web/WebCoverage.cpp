/*
 * Answers a day's coverage request. ReadCoverage builds the ledger for the date up to the current
 * time. It is turned into JSON text and parsed back into an object, so fields can be added. Each
 * gap cause then gets a Dutch name, and the day's recordings are added. Work on the log runs
 * inside OnLane, and a missing or invalid date is thrown as EBadParameter inside Checked.
 */
#include "control/evidence/Coverage.h"
#include "control/evidence/ReadableAudio.h"
#include "web/WebApi.h"
#include "web/WebServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Each gap of Ledger's hours with its cause also as the operator reads it.
void NameGapCauses(QJsonObject& Ledger) {
    // Qt's JSON arrays and objects are values, so each level is edited as a copy and written back:
    // the gaps into their hour, the hour into hours, and hours into Ledger.
    QJsonArray Hours = Ledger.value(QStringLiteral("hours")).toArray();
    for (qsizetype H = 0; H < Hours.size(); ++H) {
        QJsonObject Entry = Hours.at(H).toObject();
        QJsonArray Gaps = Entry.value(QStringLiteral("gaps")).toArray();
        for (qsizetype G = 0; G < Gaps.size(); ++G) {
            QJsonObject Named = Gaps.at(G).toObject();
            const std::optional<TGapCause> Cause =
                GapCauseFromCode(Named.value(QStringLiteral("cause")).toString());
            // A cause code that GapCauseFromCode does not know still keeps its gap, with an empty
            // cause_name.
            Named.insert(QStringLiteral("cause_name"), Cause ? GapCauseDutch(*Cause) : QString());
            Gaps.replace(G, Named);
        }
        Entry.insert(QStringLiteral("gaps"), Gaps);
        Hours.replace(H, Entry);
    }
    Ledger.insert(QStringLiteral("hours"), Hours);
}

// The recordings whose audio lies in Day, for its timeline; deleted when the read rule refuses
// their file under RootFolder.
QJsonArray DayRecordings(TLogData& Log, const QDate& Day, const QString& RootFolder) {
    QJsonArray Recordings;
    // The window runs from midnight of Day to midnight of the next day: Day the 5th spans the 5th
    // 00:00 to the 6th 00:00.
    const QDateTime From(Day, QTime(0, 0)), To(Day.addDays(1), QTime(0, 0));
    for (const TAudioTimes& Times : Log.AudioTimesOverlapping(From, To)) {
        const std::optional<TRecordingFile> File = Log.RecordingFile(Times.RecordingId);
        // A recording without a file row is left off the timeline.
        if (!File)
            continue;
        Recordings.append(
            QJsonObject{{QStringLiteral("id"), Times.RecordingId},
                        {QStringLiteral("start"), ApiTime(Times.Start)},
                        {QStringLiteral("end"), TimeOrNull(Times.End)},
                        {QStringLiteral("file"), File->FileName},
                        {QStringLiteral("deleted"), !ReadableAudio(File->Path, RootFolder)}});
    }
    return Recordings;
}

} // namespace

// The coverage ledger of date (YYYY-MM-DD) now, with the recordings the day's timeline draws.
TWebReply TWebServer::Coverage(TWebCall& Call) {
    return OnLane(Call, [&](TLaneData& Data) {
        return Checked([&] {
            const QDate Day = DateParameter(Call.Request, "date");
            if (!Day.isValid())
                throw EBadParameter{
                    QStringLiteral("date ontbreekt; geef een datum zoals 2026-03-05.")};
            QJsonObject Ledger =
                QJsonDocument::fromJson(
                    CoverageJson(ReadCoverage(Data.Log(), Day, QDateTime::currentDateTime())))
                    .object();
            NameGapCauses(Ledger);
            Ledger.insert(QStringLiteral("recordings"),
                          DayRecordings(Data.Log(), Day, Call.Status.RootFolder));
            return JsonReply(QJsonDocument(Ledger));
        });
    });
}
