#include "base/uConfig.h"
#include "control/evidence/Seal.h"
#include "support/ClipFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

struct TRun {
    int Code = -1;
    QString Out;
    QString Err;
};

// The real program without a display, on the Amsterdam clock.
TRun RunProgram(const QStringList& Arguments) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.remove("QT_QPA_PLATFORM");
    Env.insert("TZ", "Europe/Amsterdam");
    Env.insert("LC_ALL", "nl_NL.UTF-8");
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, Arguments);
    if (!P.waitForFinished(60000))
        ADD_FAILURE() << "vantor2026 did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()),
            QString::fromUtf8(P.readAllStandardError())};
}

// A data folder with two hour files across 14:00 on 5 March 2026 and one in the autumn hour
// the clock shows twice, the first time (+02:00), on 25 October 2026.
class ClipCommand : public testing::Test, public TClipFixture {
protected:
    void SetUp() override {
        TConfig Settings(Dir.path());
        ASSERT_EQ(Settings.DatabasePath(), Dir.filePath("Vantor2026.sqlite"));
        // The recordings lie in the data folder itself.
        Settings.SetRootFolder(Dir.path());
        Settings.Save();
        AddRecording(At("2026-03-05T13:59:50.000+01:00"), At("2026-03-05T14:00:00.000+01:00"), 8000,
                     1);
        AddRecording(At("2026-03-05T14:00:00.000+01:00"), At("2026-03-05T14:00:10.000+01:00"), 8000,
                     1);
        AddRecording(At("2026-10-25T02:00:00.000+02:00"), At("2026-10-25T02:00:10.000+02:00"), 8000,
                     1);
        Out = Dir.filePath("uit");
        ASSERT_TRUE(QDir().mkpath(Out));
    }
    TRun Clip(const QString& From, const QString& To, const QString& Name = "fragment.wav") {
        return RunProgram({"--clip", From, To, Out + u'/' + Name, "--data-dir", Dir.path()});
    }
    QString Out;
};

// The clip and its manifest are written, the summary names the length, sources and gaps.
TEST_F(ClipCommand, WritesTheClipAndItsManifest) {
    const TRun Run = Clip("2026-03-05 13:59:58", "2026-03-05 14:00:04.500");
    EXPECT_EQ(Run.Code, 0) << Run.Err.toStdString();
    EXPECT_TRUE(Run.Out.contains("Lengte: 6,500 s (52000 frames, 8000 Hz, 1 kanalen)"))
        << Run.Out.toStdString();
    EXPECT_TRUE(Run.Out.contains("Bronnen: 2")) << Run.Out.toStdString();
    EXPECT_TRUE(Run.Out.contains("Gaten: 0")) << Run.Out.toStdString();
    EXPECT_EQ(Leftovers(Out), (QStringList{"fragment.wav", "fragment.wav.manifest.json"}));
    QFile Manifest(Out + "/fragment.wav.manifest.json");
    ASSERT_TRUE(Manifest.open(QIODevice::ReadOnly));
    const QJsonObject M = QJsonDocument::fromJson(Manifest.readAll()).object();
    EXPECT_FALSE(M["made_by"].toString().isEmpty());
    EXPECT_EQ(M["clip"]["sha256"].toString(), DigestOfFile(Out + "/fragment.wav").Sha256);
    EXPECT_EQ(M["requested"]["to"].toString(), "2026-03-05T14:00:04.500+01:00");
}

// Each refusal: a Dutch reason on standard error, exit code 1 (2 for a malformed command line),
// nothing written. In the autumn hour the clock shows twice a local time needs its offset; the
// hour the spring clock skips does not exist.
TEST_F(ClipCommand, RefusesWhatItCannotClip) {
    const struct {
        const char* From;
        const char* To;
        const char* Name;
        int Code;
        const char* Error;
    } Cases[] = {
        {"2026-10-25 02:00:02", "2026-10-25T02:00:05+02:00", "a.wav", 1, "twee keer"},
        {"2026-03-29 02:30:00", "2026-03-29 03:30:00", "a.wav", 1, "bestaat niet op de klok"},
        {"5 maart", "2026-03-05 14:00:04", "a.wav", 1, "is geen tijd"},
        {"2026-03-05 13:59:58", "2026-02-30 14:00:04", "a.wav", 1, "is geen tijd"},
        {"2026-03-05 15:00:00", "2026-03-05 15:00:04", "a.wav", 1, "geen opname"},
        {"2026-03-05 14:00:04", "2026-03-05 13:59:58", "a.wav", 1, "leeg of omgekeerd"},
        {"2026-03-05 13:59:58", "2026-03-05 14:00:04", "a.aiff", 1, "Onbekend formaat"},
        {"2026-03-05 13:59:58", "2026-03-05 14:00:04", "", 2, "--clip verwacht"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.From) + " " + Case.Error);
        const TRun Run = *Case.Name ? Clip(Case.From, Case.To, Case.Name)
                                    : RunProgram({"--clip", Case.From, Case.To});
        EXPECT_EQ(Run.Code, Case.Code);
        EXPECT_TRUE(Run.Err.contains(QString::fromUtf8(Case.Error))) << Run.Err.toStdString();
        EXPECT_TRUE(Run.Out.isEmpty());
        EXPECT_EQ(Leftovers(Out), QStringList());
    }
    // The first 02:00 of the autumn night holds the recording, the second does not.
    EXPECT_EQ(Clip("2026-10-25T02:00:02+02:00", "2026-10-25T02:00:05+02:00").Code, 0);
    EXPECT_EQ(Clip("2026-10-25T02:00:02+01:00", "2026-10-25T02:00:05+01:00", "b.wav").Code, 1);
}

} // namespace
