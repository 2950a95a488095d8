#include "support/AlsaTestConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// --devices through the real program, on ALSA's devices with the tests' own among them, and
// without ALSA and a sound server to list from.

namespace {

struct TRun {
    int Code = -1;
    QStringList Lines;
    QString Err;
};

TRun ListDevices(const QStringList& Arguments, const QString& AlsaConfig) {
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Env.insert("ALSA_CONFIG_PATH", AlsaConfig);
    Env.insert("PULSE_SERVER", "unix:/nonexistent/native");
    P.setProcessEnvironment(Env);
    P.start(VANTOR_EXE, QStringList{"--devices"} + Arguments);
    if (!P.waitForFinished(30000))
        ADD_FAILURE() << "vantor2026 --devices did not finish";
    return {P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1,
            QString::fromUtf8(P.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
            QString::fromUtf8(P.readAllStandardError())};
}

void WriteSettings(const QString& Folder, const QByteArray& Text) {
    QFile File(Folder + "/Vantor2026.ini");
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Text);
}

} // namespace

// A heading, then a line per device: number, backend, name and description in columns; the
// backend from the folder's settings, auto without a settings file (no server answers here).
// Nothing is written into the folder.
TEST(DevicesCommand, ListsNumberBackendNameAndDescription) {
    QTemporaryDir Dir;
    const QString Alsa = WriteAlsaTestConfig(Dir.path());
    QTemporaryDir Data;
    for (const QByteArray& Settings : {QByteArray(), QByteArray("[Audio]\nBackend=alsa\n")}) {
        SCOPED_TRACE(Settings.toStdString());
        if (!Settings.isEmpty())
            WriteSettings(Data.path(), Settings);
        const TRun Run = ListDevices({"--data-dir", Data.path()}, Alsa);
        ASSERT_EQ(Run.Code, 0) << Run.Err.toStdString();
        ASSERT_GE(Run.Lines.size(), 3);
        EXPECT_TRUE(Run.Lines[0].simplified() == "Nr Via Naam Omschrijving")
            << Run.Lines[0].toStdString();
        const qsizetype NameColumn = Run.Lines[0].indexOf("Naam");
        const qsizetype TextColumn = Run.Lines[0].indexOf("Omschrijving");
        QStringList Names;
        for (qsizetype I = 1; I < Run.Lines.size(); ++I) {
            const QString& Line = Run.Lines[I];
            const QStringList Words = Line.simplified().split(' ');
            EXPECT_EQ(Words[0], QString::number(I - 1)) << "numbered from 0";
            EXPECT_EQ(Words[1], "alsa");
            EXPECT_EQ(Line.indexOf(Words[2]), NameColumn) << Line.toStdString();
            Names << Words[2];
            if (Words[2] == "vantor_tone")
                EXPECT_EQ(Line.mid(TextColumn), "Vantor testtoon");
        }
        EXPECT_TRUE(Names.contains("vantor_tone"));
        EXPECT_TRUE(Names.contains("vantor_monitor"));
    }
    EXPECT_EQ(QDir(Data.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"Vantor2026.ini"});
}

// Nothing to list (the sound server's devices asked for, and none answers), or a folder that is
// not there: a Dutch error and exit code 1.
TEST(DevicesCommand, NothingToListIsAnError) {
    QTemporaryDir Dir;
    const QString Alsa = WriteAlsaTestConfig(Dir.path());
    QTemporaryDir Data;
    WriteSettings(Data.path(), "[Audio]\nBackend=pulse\n");
    TRun Run = ListDevices({"--data-dir", Data.path()}, Alsa);
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Lines.isEmpty());
    EXPECT_TRUE(Run.Err.startsWith("Fout: Geen opname-apparaten gevonden"))
        << Run.Err.toStdString();
    Run = ListDevices({"--data-dir", Data.path() + "/nergens"}, Alsa);
    EXPECT_EQ(Run.Code, 1);
    EXPECT_TRUE(Run.Err.contains("bestaat niet")) << Run.Err.toStdString();
}
