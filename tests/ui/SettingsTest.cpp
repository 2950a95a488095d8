/*
 * Tests of the settings dialog, run against a real configuration and recording session in a
 * temporary folder. The fixture builds a TConfig on the "prog" subfolder and a TRecordingSession
 * that opens its database there. Each test fills the dialog's fields by object name, then presses
 * OK or Escape or calls btnOKClick. It then checks Config, the exact bytes of the settings file
 * and which database the session holds. File browsers and message boxes are modal, so the
 * callbacks that answer them are queued first with a zero-delay timer or WhenModal, and they run
 * inside the modal's own event loop. RetentionQuestionTest adds two logged, sparse recordings to
 * test the question asked before new rules delete files at once.
 */
#include "base/uConfig.h"
#include "control/recording/RecordingController.h"
#include "data/uData.h"
#include "support/SqlHelpers.h"
#include "ui/DialogTestKit.h"
#include "ui/uSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// An unreadable or missing file gives an empty array. Comparing the bytes before and after a
// dialog proves that nothing was written.
QByteArray ReadAll(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Gives -1 when the query yields no row, so a broken database never passes as zero presets. A
// working database made by the program holds 2 default presets.
int PresetCount(const TLogData* Data) {
    QSqlQuery Q(Data->Connection());
    Q.exec("SELECT COUNT(*) FROM presets");
    return Q.next() ? Q.value(0).toInt() : -1;
}

// Runs Action on the file dialog the next handler opens, once it is shown.
void OnFileDialog(std::function<void(QFileDialog*)> Action) {
    // A zero-delay timer fires only once control is back in an event loop. Here that is the loop
    // of the modal file dialog the handler opens, so this must be called before the button is
    // clicked.
    QTimer::singleShot(0, [Action] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // ASSERT_NE inside a lambda only returns from the lambda. With no dialog, Action is
        // skipped and the test goes on to its later checks.
        ASSERT_NE(Dialog, nullptr);
        Action(Dialog);
        // An Action that accepted the dialog has already hidden it; any other is rejected here so
        // the click returns. An empty Action therefore tests a cancel.
        if (Dialog->isVisible())
            Dialog->reject();
    });
}

class SettingsTest : public testing::Test {
protected:
    QTemporaryDir Dir;
    QString IniPath;

    void SetUp() override {
        QDir(Dir.path()).mkdir("prog");
        // Config keeps its settings file inside "prog". One test removes that folder to make
        // saving fail.
        Config = std::make_unique<TConfig>(Dir.filePath("prog"));
        IniPath = Dir.filePath("prog/Vantor2026.ini");
        Session = std::make_unique<TRecordingSession>(*Config);
        // An empty string means the session opened its database; any other text is the error.
        ASSERT_EQ(Session->OpenDatabase(), "");
    }
    void TearDown() override {
        // The session is made from *Config, so it goes first.
        Session.reset();
        Config.reset();
    }

    // What the dialog works on: the session owns the database.
    std::unique_ptr<TRecordingSession> Session;

    static QLineEdit* Edit(TfrmSettings& Dialog, const char* Name) {
        return Dialog.findChild<QLineEdit*>(Name);
    }
};

} // namespace

TEST_F(SettingsTest, ShowsTheSettingsAndCancelWritesNothing) {
    Config->SetAutoRecord(false);
    const QByteArray Before = ReadAll(IniPath);
    TfrmSettings Dialog(*Session);
    EXPECT_EQ(Edit(Dialog, "edtRoot")->text(), Config->RootFolder());
    EXPECT_EQ(Edit(Dialog, "edtDb")->text(), Config->DatabasePath());
    EXPECT_FALSE(Dialog.findChild<QCheckBox*>("chkAuto")->isChecked());

    Edit(Dialog, "edtRoot")->setText("/elders");
    Edit(Dialog, "edtDb")->setText(Dir.filePath("ander.sqlite"));
    // The key is queued so that it arrives once exec has started its loop, and the dialog is then
    // rejected.
    QTimer::singleShot(0, &Dialog, [&Dialog] { QTest::keyClick(&Dialog, Qt::Key_Escape); });
    EXPECT_EQ(Dialog.exec(), QDialog::Rejected);
    // "prog/Recordings" is the default root folder, still in force after the cancel.
    EXPECT_EQ(Config->RootFolder(), Dir.filePath("prog/Recordings"));
    EXPECT_EQ(ReadAll(IniPath), Before);
    EXPECT_FALSE(QFile::exists(Dir.filePath("ander.sqlite")));
}

TEST_F(SettingsTest, AnUnchangedOKStillSavesTheSettingsFileAndReopensNothing) {
    // With the file gone, finding "[Schedule]\nAutoRecord=1" afterwards proves that OK writes the
    // file even when no value changed.
    ASSERT_TRUE(QFile::remove(IniPath));
    const TLogData* Before = Session->Data();
    TfrmSettings Dialog(*Session);
    QTimer::singleShot(0, &Dialog, [&Dialog] { QTest::keyClick(&Dialog, Qt::Key_Return); });
    EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(ReadAll(IniPath).contains("[Schedule]\nAutoRecord=1"));
    // The same pointer shows that the session kept its database instead of reopening it.
    EXPECT_EQ(Session->Data(), Before);
}

TEST_F(SettingsTest, ANewDatabaseFileIsMadeWithItsTablesAndDefaultPresets) {
    // Neither folder exists yet, so OK must make the whole path before creating the database.
    const QString NewPath = Dir.filePath("nieuw/map/Opnames.sqlite");
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtRoot")->setText("/srv/opnames");
    Edit(Dialog, "edtDb")->setText(NewPath);
    Dialog.findChild<QCheckBox*>("chkAuto")->setChecked(false);
    Dialog.btnOKClick();

    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Session->Data()->Connection().databaseName(), NewPath);
    // A new database gets its tables and the 2 default presets.
    EXPECT_EQ(PresetCount(Session->Data()), 2);
    const QByteArray Ini = ReadAll(IniPath);
    EXPECT_TRUE(Ini.contains("RootFolder=/srv/opnames\n"));
    EXPECT_TRUE(Ini.contains("Database=" + NewPath.toUtf8() + "\n"));
    EXPECT_TRUE(Ini.contains("AutoRecord=0"));
}

TEST_F(SettingsTest, PathsNameTheSameDatabaseOnlyWhenTheyNameTheSameFile) {
    const QString Db = Config->DatabasePath();
    // A symbolic link to the database, which should count as the same file.
    ASSERT_TRUE(QFile::link(Db, Dir.filePath("link.sqlite")));
    struct Case {
        QString A, B;
        bool Same;
    };
    // Names that differ only in case, or in the case of an accented letter, are different files. A
    // link or a ".." detour to an existing file is the same file. Two paths to a file that does
    // not exist differ even when they reduce to one path, and an empty path matches nothing.
    const Case Cases[] = {
        {Db, Db, true},
        {Db, Dir.filePath("prog/VANTOR2026.sqlite"), false},
        {Db, Dir.filePath("link.sqlite"), true},
        {Db, Dir.filePath("prog/../prog/Vantor2026.sqlite"), true},
        {Dir.filePath("É.sqlite"), Dir.filePath("é.sqlite"), false},
        {Dir.filePath("weg.sqlite"), Dir.filePath("prog/../weg.sqlite"), false},
        {"", Db, false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(SameDatabase(C.A, C.B), C.Same)
            << C.A.toStdString() << " / " << C.B.toStdString();
}

TEST_F(SettingsTest, APathDifferingOnlyInCaseOpensThatOtherFile) {
    // On this file system the upper-case name is a new file, so OK creates and opens it instead of
    // treating it as the current database.
    const QString Upper = Dir.filePath("prog/VANTOR2026.sqlite");
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtDb")->setText(Upper);
    Dialog.btnOKClick();
    EXPECT_EQ(Session->Data()->Connection().databaseName(), Upper);
    EXPECT_TRUE(QFile::exists(Upper));
    EXPECT_EQ(Config->DatabasePath(), Upper);
}

TEST_F(SettingsTest, ANonAsciiPathWorks) {
    const QString Path = Dir.filePath("Één map/Opnamelog ü データ.sqlite");
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtDb")->setText(Path);
    Dialog.btnOKClick();
    EXPECT_TRUE(QFile::exists(Path));
    EXPECT_EQ(PresetCount(Session->Data()), 2);
    // The session is dropped before Config is replaced, because it was made from the old one. The
    // fresh TConfig then reads the non-ASCII path back from disk.
    Session.reset();
    Config = std::make_unique<TConfig>(Dir.filePath("prog"));
    EXPECT_EQ(Config->DatabasePath(), Path);
}

TEST_F(SettingsTest, ADatabaseThatCannotBeOpenedChangesNothingAndKeepsTheDialogOpen) {
    // An ordinary file named "bestand" used as a folder makes the database path impossible to
    // create.
    QFile Blocker(Dir.filePath("bestand"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    const QByteArray Before = ReadAll(IniPath);
    const TLogData* Old = Session->Data();
    TfrmSettings Dialog(*Session);
    Dialog.show();
    Edit(Dialog, "edtRoot")->setText("/srv/opnames");
    Edit(Dialog, "edtDb")->setText(Dir.filePath("bestand/sub/Vantor2026.sqlite"));
    // btnOKClick lets the EDatabaseError escape. Because exec is not running, the dialog stays
    // visible and everything can be checked afterwards.
    EXPECT_THROW(Dialog.btnOKClick(), EDatabaseError);

    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_EQ(Session->Data(), Old);
    EXPECT_EQ(PresetCount(Session->Data()), 2);
    EXPECT_EQ(ReadAll(IniPath), Before);
    EXPECT_EQ(Config->RootFolder(), Dir.filePath("prog/Recordings"));
    EXPECT_EQ(Config->DatabasePath(), Dir.filePath("prog/Vantor2026.sqlite"));
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeSavedChangesNothing) {
    const TLogData* Old = Session->Data();
    // With "prog" gone the settings file cannot be written. The throw must leave the session on
    // its old database and Config's values as they were.
    ASSERT_TRUE(QDir(Dir.filePath("prog")).removeRecursively());
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtRoot")->setText("/srv/opnames");
    Edit(Dialog, "edtDb")->setText(Dir.filePath("nieuw.sqlite"));
    EXPECT_THROW(Dialog.btnOKClick(), std::runtime_error);
    EXPECT_EQ(Session->Data(), Old);
    EXPECT_EQ(Config->RootFolder(), Dir.filePath("prog/Recordings"));
    EXPECT_EQ(Config->DatabasePath(), Dir.filePath("prog/Vantor2026.sqlite"));
}

TEST_F(SettingsTest, TheSessionTakesTheNewDatabaseAndOpensOneWhenNoneIsOpen) {
    // A new session has not opened a database yet. An unchanged OK opens the configured one, and a
    // changed path later replaces it.
    Session = std::make_unique<TRecordingSession>(*Config);
    ASSERT_EQ(Session->Data(), nullptr);
    TfrmSettings Unchanged(*Session);
    Unchanged.btnOKClick();
    ASSERT_NE(Session->Data(), nullptr);
    EXPECT_EQ(Session->Data()->Connection().databaseName(), Config->DatabasePath());

    TfrmSettings Changed(*Session);
    Edit(Changed, "edtDb")->setText(Dir.filePath("tweede.sqlite"));
    Changed.btnOKClick();
    EXPECT_EQ(Session->Data()->Connection().databaseName(), Dir.filePath("tweede.sqlite"));
}

TEST_F(SettingsTest, BrowsingForTheDatabaseStartsAtTheStoredPathAndAddsTheExtension) {
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtDb")->setText(Dir.filePath("getypt/iets.sqlite"));
    // The browser saves rather than opens. It starts in the folder of the stored path, not of the
    // typed "getypt/iets.sqlite". Choosing "ander" there comes back as "prog/ander.sqlite", with
    // the extension added.
    OnFileDialog([this](QFileDialog* Browser) {
        EXPECT_EQ(Browser->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(Browser->directory().absolutePath(), Dir.filePath("prog"));
        EXPECT_EQ(Browser->selectedFiles().value(0), Config->DatabasePath());
        EXPECT_EQ(Browser->nameFilters(),
                  (QStringList{"SQLite database (*.sqlite)", "Alle bestanden (*)"}));
        Browser->selectFile("ander");
        static_cast<QDialog*>(Browser)->accept();
    });
    Dialog.findChild<QPushButton*>("btnDb")->click();
    EXPECT_EQ(Edit(Dialog, "edtDb")->text(), Dir.filePath("prog/ander.sqlite"));

    // A cancelled browser leaves the field as it was.
    OnFileDialog([](QFileDialog*) {});
    Dialog.findChild<QPushButton*>("btnDb")->click();
    EXPECT_EQ(Edit(Dialog, "edtDb")->text(), Dir.filePath("prog/ander.sqlite"));
}

TEST_F(SettingsTest, BrowsingForTheFolderStartsAtTheTypedFolderWhenItExists) {
    QDir(Dir.path()).mkpath("opnames/2026");
    TfrmSettings Dialog(*Session);
    Edit(Dialog, "edtRoot")->setText(Dir.filePath("opnames"));
    // The folder browser starts at the typed folder because it exists, and whatever folder is
    // accepted is written back into the field.
    OnFileDialog([this](QFileDialog* Browser) {
        EXPECT_EQ(Browser->windowTitle(), "Kies de map voor opnames");
        EXPECT_EQ(Browser->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(Browser->directory().absolutePath(), Dir.filePath("opnames"));
        Browser->setDirectory(Dir.filePath("opnames/2026"));
        static_cast<QDialog*>(Browser)->accept();
    });
    Dialog.findChild<QPushButton*>("btnRoot")->click();
    EXPECT_EQ(Edit(Dialog, "edtRoot")->text(), Dir.filePath("opnames/2026"));

    // A folder that does not exist leaves the start to the browser; cancelling changes nothing.
    Edit(Dialog, "edtRoot")->setText(Dir.filePath("bestaat/niet"));
    // Only checks that the browser did not start at the missing folder; the dialog is then
    // rejected and the field keeps its text.
    OnFileDialog([this](QFileDialog* Browser) {
        EXPECT_NE(Browser->directory().absolutePath(), Dir.filePath("bestaat/niet"));
    });
    Dialog.findChild<QPushButton*>("btnRoot")->click();
    EXPECT_EQ(Edit(Dialog, "edtRoot")->text(), Dir.filePath("bestaat/niet"));
}

TEST_F(SettingsTest, SilenceValuesInTheirRangeAreShownAndSaved) {
    TAlarmSettings Alarm;
    Alarm.SilenceSeconds = 90;
    Alarm.SilenceLevel = -45;
    Alarm.Command = "/usr/local/bin/piep";
    Config->SetAlarm(Alarm);
    struct Case {
        const char *Seconds, *Level;
        int32_t SavedSeconds, SavedLevel;
    };
    const Case Cases[] = {
        {" 120 ", "-40", 120, -40}, {"0", "-100", 0, -100}, {"86400", "-1", 86400, -1}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Seconds);
        TfrmSettings Dialog(*Session);
        Alarm = Config->Alarm();
        EXPECT_EQ(Edit(Dialog, "edtSilenceSeconds")->text(), QString::number(Alarm.SilenceSeconds));
        EXPECT_EQ(Edit(Dialog, "edtSilenceLevel")->text(), QString::number(Alarm.SilenceLevel));
        Edit(Dialog, "edtSilenceSeconds")->setText(C.Seconds);
        Edit(Dialog, "edtSilenceLevel")->setText(C.Level);
        Dialog.btnOKClick();
        EXPECT_EQ(Dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Config->Alarm().SilenceSeconds, C.SavedSeconds);
        EXPECT_EQ(Config->Alarm().SilenceLevel, C.SavedLevel);
        EXPECT_EQ(Config->Alarm().Command, "/usr/local/bin/piep");
        const QByteArray Ini = ReadAll(IniPath);
        EXPECT_TRUE(Ini.contains(QString("SilenceSeconds=%1\n").arg(C.SavedSeconds).toUtf8()));
        EXPECT_TRUE(Ini.contains(QString("SilenceLevel=%1\n").arg(C.SavedLevel).toUtf8()));
    }
    // A fresh TConfig reads the file, so the values of the last case must have been saved.
    Config = std::make_unique<TConfig>(Dir.filePath("prog"));
    EXPECT_EQ(Config->Alarm().SilenceSeconds, 86400);
    EXPECT_EQ(Config->Alarm().SilenceLevel, -1);
}

// One number field at a time out of its range or not a whole number: the warning names it,
// the focus goes to it, the dialog stays open and nothing changes.
TEST_F(SettingsTest, NumberValuesOutOfRangeOrNotWholeNumbersAreRefusedAndNothingChanges) {
    // Each pair puts just one value out of range, so each message names a single field. A level of
    // 0 is out while 60 seconds is fine, and a minimum free space of -1 is out while 0 days is
    // fine.
    const QString SecondsRange = SilenceSettingsError(-1, -50);
    const QString LevelRange = SilenceSettingsError(60, 0);
    const QString DaysRange = RetentionSettingsError(-1, 0);
    const QString MinFreeRange = RetentionSettingsError(0, -1);
    const QString SecondsNumber = "De stilteduur moet een geheel aantal seconden zijn.";
    const QString LevelNumber = "Het stilteniveau moet een geheel getal (dBFS) zijn.";
    const QString DaysNumber = "Het aantal dagen om te bewaren moet een geheel getal zijn.";
    const QString ArchiveQuote = "In de archiefopdracht is een aanhalingsteken niet gesloten.";
    const QString MinFreeNumber = "De minimale vrije ruimte moet een geheel aantal MiB zijn.";
    // An empty warning would equal the Warning left empty when no box appeared, so every expected
    // text must be non-empty.
    for (const QString& Text : {SecondsRange, LevelRange, DaysRange, MinFreeRange})
        EXPECT_FALSE(Text.isEmpty());
    // Ranges: days 0 to 36500 and free space 0 to 16777216 MiB. "99999999999" lies past a 32-bit
    // int, and it gets the whole-number warning, not the range one.
    const struct {
        const char* Field;
        const char* Text;
        QString Warning;
    } Cases[] = {
        {"edtSilenceSeconds", "-1", SecondsRange},
        {"edtSilenceSeconds", "86401", SecondsRange},
        {"edtSilenceLevel", "0", LevelRange},
        {"edtSilenceLevel", "-101", LevelRange},
        {"edtSilenceSeconds", "", SecondsNumber},
        {"edtSilenceSeconds", "1,5", SecondsNumber},
        {"edtSilenceLevel", "-50 dB", LevelNumber},
        {"edtKeepDays", "-1", DaysRange},
        {"edtKeepDays", "36501", DaysRange},
        {"edtMinFree", "-5", MinFreeRange},
        {"edtMinFree", "16777217", MinFreeRange},
        {"edtKeepDays", "", DaysNumber},
        {"edtKeepDays", "30 dagen", DaysNumber},
        {"edtMinFree", "1,5", MinFreeNumber},
        {"edtMinFree", "99999999999", MinFreeNumber},
        {"edtArchive", "'/usr/local/bin/kopie", ArchiveQuote},
    };
    const QByteArray Before = ReadAll(IniPath);
    const TLogData* OldData = Session->Data();
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Field) + " = " + C.Text);
        TfrmSettings Dialog(*Session);
        Dialog.show();
        // Every round also changes the root folder and the database, so an unchanged Config and no
        // "ander.sqlite" show that the whole OK was refused.
        Edit(Dialog, "edtRoot")->setText("/srv/opnames");
        Edit(Dialog, "edtDb")->setText(Dir.filePath("ander.sqlite"));
        Edit(Dialog, "edtSilenceSeconds")->setText("90");
        Edit(Dialog, "edtKeepDays")->setText("30");
        Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->setChecked(false);
        Edit(Dialog, C.Field)->setText(C.Text);
        QString Warning;
        const auto Watch = WhenModal<QMessageBox>([&Warning](QMessageBox* Box) {
            Warning = Box->text();
            EXPECT_EQ(Box->icon(), QMessageBox::Warning);
            Box->button(QMessageBox::Ok)->click();
        });
        // A real click goes through the button's handler, which must show the warning and move the
        // focus to the bad field.
        QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);

        EXPECT_EQ(Warning, C.Warning);
        EXPECT_TRUE(Dialog.isVisible());
        EXPECT_EQ(Dialog.focusWidget(), Edit(Dialog, C.Field));
        // Config still holds the default-constructed settings after every refused round.
        EXPECT_EQ(Config->Retention(), TRetentionSettings());
        EXPECT_EQ(Config->Alarm(), TAlarmSettings());
        EXPECT_EQ(Config->ArchiveCommand(), "");
        EXPECT_EQ(Config->RootFolder(), Dir.filePath("prog/Recordings"));
        EXPECT_EQ(Session->Data(), OldData);
        EXPECT_EQ(ReadAll(IniPath), Before);
        EXPECT_FALSE(QFile::exists(Dir.filePath("ander.sqlite")));
    }
}

TEST_F(SettingsTest, RetentionValuesInTheirRangeAreShownAndSaved) {
    TfrmSettings Fresh(*Session);
    // A new configuration keeps everything and always keeps recordings that have a title or
    // persons.
    EXPECT_EQ(Edit(Fresh, "edtKeepDays")->text(), "0");
    EXPECT_EQ(Edit(Fresh, "edtMinFree")->text(), "0");
    EXPECT_TRUE(Fresh.findChild<QCheckBox*>("chkKeepAnnotated")->isChecked());
    struct Case {
        const char *Days, *MinFree;
        bool KeepAnnotated;
        TRetentionSettings Saved;
    };
    // These cases check the same trimming and upper bounds for the retention fields.
    const Case Cases[] = {
        {" 30 ", "0", true, {30, 0, true}},
        {"0", "2048", false, {0, 2048, false}},
        {"36500", "16777216", true, {36500, 16777216, true}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Days);
        TfrmSettings Dialog(*Session);
        EXPECT_EQ(Edit(Dialog, "edtKeepDays")->text(),
                  QString::number(Config->Retention().KeepDays));
        EXPECT_EQ(Edit(Dialog, "edtMinFree")->text(),
                  QString::number(Config->Retention().MinFreeMB));
        EXPECT_EQ(Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->isChecked(),
                  Config->Retention().KeepAnnotated);
        Edit(Dialog, "edtKeepDays")->setText(C.Days);
        Edit(Dialog, "edtMinFree")->setText(C.MinFree);
        Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->setChecked(C.KeepAnnotated);
        Dialog.btnOKClick();
        EXPECT_EQ(Dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Config->Retention(), C.Saved);
        // A second TConfig reads the file from disk, proving the values were saved and not only
        // kept in memory.
        EXPECT_EQ(TConfig(Dir.filePath("prog")).Retention(), C.Saved);
    }
}

namespace {

// Two logged recordings under the folder "opnames": one of 2.2 GB started 40 days ago with a
// title, one of 1.2 GB started 31 days ago without; sparse files, so they take no room. Numbers
// are written the Dutch way.
class RetentionQuestionTest : public SettingsTest {
protected:
    QString Old, Recent;
    // A default-constructed QLocale copies the default locale when the fixture is built, before
    // SetUp changes it. TearDown puts that locale back.
    const QLocale Saved;

    void SetUp() override {
        SettingsTest::SetUp();
        // The Dutch locale writes the decimal comma in "3,4 GB".
        QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
        Config->SetRootFolder(Dir.filePath("opnames"));
        // Saved so that the rules look for recordings under "opnames".
        Config->Save();
        const QDateTime Now = QDateTime::currentDateTime();
        Old = Dir.filePath("opnames/oud.mp3");
        Recent = Dir.filePath("opnames/recent.mp3");
        // 2,200,000,000 + 1,200,000,000 bytes give the "3,4 GB" of the question that counts both.
        const int32_t OldId = Record(Now.addDays(-40), Old, 2'200'000'000);
        Record(Now.addDays(-31), Recent, 1'200'000'000);
        // A title on the oldest recording lets KeepAnnotated spare it.
        Session->Data()->UpdateRecordingMeta(OldId, "Kerkdienst", "");
    }
    void TearDown() override {
        QLocale::setDefault(Saved);
        SettingsTest::TearDown();
    }

    int32_t Record(const QDateTime& At, const QString& Path, qint64 Bytes) {
        QDir().mkpath(QFileInfo(Path).path());
        QFile File(Path);
        // resize makes a sparse file of the given size without filling the disk. The modification
        // time is set back to the start moment.
        EXPECT_TRUE(File.open(QIODevice::WriteOnly) && File.resize(Bytes));
        EXPECT_TRUE(File.setFileTime(At, QFileDevice::FileModificationTime));
        TPreset P;
        P.Name = "MP3 128 Kbit Stereo";
        return Session->Data()->LogRecording(P, At, 1, QFileInfo(Path).fileName(), Path);
    }

    // Finds a button by its visible text. On a miss it records a failure and returns the first
    // button, so the box can still be closed.
    static QAbstractButton* ButtonNamed(QMessageBox* Box, const QString& Text) {
        for (QAbstractButton* Button : Box->buttons())
            if (Button->text() == Text)
                return Button;
        ADD_FAILURE() << "no button " << Text.toStdString();
        return Box->buttons().value(0);
    }
};

} // namespace

TEST_F(RetentionQuestionTest, ChangedRulesThatDeleteAtOnceAskFirstAndNoKeepsEverything) {
    struct Case {
        const char* Name;
        TRetentionSettings InForce;
        const char *Days, *MinFree;
        bool KeepAnnotated;
        bool OldIsRunning;
        QString Question; // empty: none is asked and OK saves
    };
    // Going through the cases: 30 days catches both files (40 and 31 days old); 35 days catches
    // only the oldest. Keeping titled recordings, or the oldest being the running recording,
    // leaves only the 1.2 GB one. A minimum of 16777216 MiB of free space deletes both. Rules
    // already in force, or nothing older than 50 days, ask nothing.
    const QString Two = "Met deze instellingen worden nu 2 opnamen verwijderd (3,4 GB). Doorgaan?";
    const Case Cases[] = {
        {"beide ouder dan 30 dagen", {}, "30", "0", false, false, Two},
        {"alleen de oudste",
         {},
         "35",
         "0",
         false,
         false,
         "Met deze instellingen wordt nu 1 opname verwijderd (2,2 GB). Doorgaan?"},
        {"de oudste heeft een titel",
         {},
         "30",
         "0",
         true,
         false,
         "Met deze instellingen wordt nu 1 opname verwijderd (1,2 GB). Doorgaan?"},
        {"de oudste loopt nog",
         {},
         "30",
         "0",
         false,
         true,
         "Met deze instellingen wordt nu 1 opname verwijderd (1,2 GB). Doorgaan?"},
        {"te weinig vrije ruimte", {}, "0", "16777216", false, false, Two},
        {"zelfde regels van kracht", {30, 0, false}, "30", "0", false, false, {}},
        {"niets zo oud", {}, "50", "0", false, false, {}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Config->SetRetention(C.InForce);
        Config->Save();
        const QByteArray Before = ReadAll(IniPath);
        const QString Running = C.OldIsRunning ? Old : QString();
        // The third argument gives the path of the recording now running, which the rules must
        // never delete.
        TfrmSettings Dialog(*Session, nullptr, [&Running] { return Running; });
        Dialog.show();
        Edit(Dialog, "edtKeepDays")->setText(C.Days);
        Edit(Dialog, "edtMinFree")->setText(C.MinFree);
        Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->setChecked(C.KeepAnnotated);
        QString Asked;
        const auto Watch = WhenModal<QMessageBox>([&Asked](QMessageBox* Box) {
            Asked = Box->text();
            EXPECT_EQ(Box->icon(), QMessageBox::Question);
            // "Nee" is the default button, so pressing Enter keeps everything.
            EXPECT_EQ(Box->defaultButton()->text(), "Nee");
            ButtonNamed(Box, "Nee")->click();
        });
        QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);

        EXPECT_EQ(Asked, C.Question);
        // The dialog deletes no file, whether or not a question was asked.
        EXPECT_TRUE(QFile::exists(Old));
        EXPECT_TRUE(QFile::exists(Recent));
        // With no question OK goes through; after "Nee" the dialog stays open and neither the
        // rules nor the file change.
        if (C.Question.isEmpty()) {
            EXPECT_EQ(Dialog.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_TRUE(Dialog.isVisible());
        EXPECT_EQ(Config->Retention(), C.InForce);
        EXPECT_EQ(ReadAll(IniPath), Before);
    }
}

// "Ja" saves the rules together with the other changed fields, yet both files remain, because the
// dialog itself deletes nothing.
TEST_F(RetentionQuestionTest, YesSavesTheRulesAndLeavesTheDeletingToTheRecorder) {
    TfrmSettings Dialog(*Session);
    Dialog.show();
    Edit(Dialog, "edtKeepDays")->setText("30");
    Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->setChecked(false);
    Edit(Dialog, "edtSilenceSeconds")->setText("90");
    QString Asked;
    const auto Watch = WhenModal<QMessageBox>([&Asked](QMessageBox* Box) {
        Asked = Box->text();
        ButtonNamed(Box, "Ja")->click();
    });
    QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);

    EXPECT_EQ(Asked, "Met deze instellingen worden nu 2 opnamen verwijderd (3,4 GB). Doorgaan?");
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Config->Retention(), (TRetentionSettings{30, 0, false}));
    EXPECT_EQ(Config->Alarm().SilenceSeconds, 90);
    EXPECT_EQ(TConfig(Dir.filePath("prog")).Retention(), (TRetentionSettings{30, 0, false}));
    EXPECT_TRUE(QFile::exists(Old));
    EXPECT_TRUE(QFile::exists(Recent));
}

// With an archive command the rules keep every sealed recording it has not copied: rules that would
// otherwise delete both ask nothing, once a copy is kept the question counts that one alone,
// and the command is saved in its own section.
TEST_F(RetentionQuestionTest, AnArchiveCommandKeepsWhatItHasNotCopied) {
    const QString Command = "/usr/local/bin/vantor-archief 'nas:/archief/studio 1'";
    // Ids 1 and 2 are the recordings logged in SetUp, the old one first, and both are sealed.
    for (const int32_t Id : {1, 2})
        Session->Data()->AddSeal({Id, QString(64, 'a'), 1, QDateTime::currentDateTime(), "0"});
    for (const bool Copied : {false, true}) {
        SCOPED_TRACE(Copied);
        // Once the old 2.2 GB recording has a copy it may go, so the question counts it alone.
        if (Copied)
            Session->Data()->AddArchiveCopy(1, QDateTime::currentDateTime());
        TfrmSettings Dialog(*Session);
        Dialog.show();
        Edit(Dialog, "edtKeepDays")->setText("30");
        Dialog.findChild<QCheckBox*>("chkKeepAnnotated")->setChecked(false);
        Edit(Dialog, "edtArchive")->setText(Command);
        QString Asked;
        const auto Watch = WhenModal<QMessageBox>([&Asked](QMessageBox* Box) {
            Asked = Box->text();
            ButtonNamed(Box, "Nee")->click();
        });
        QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        if (!Copied) {
            // Both recordings are sealed and not copied, so the rules delete nothing and no
            // question is asked.
            EXPECT_EQ(Asked, "");
            EXPECT_EQ(Dialog.result(), QDialog::Accepted);
            EXPECT_EQ(TConfig(Dir.filePath("prog")).ArchiveCommand(), Command);
            EXPECT_TRUE(ReadAll(IniPath).contains("[Archive]"));
            // Back to no rules, the command kept: the next round changes the rules again.
            Config->SetRetention({});
            Config->Save();
        } else {
            EXPECT_EQ(Asked,
                      "Met deze instellingen wordt nu 1 opname verwijderd (2,2 GB). Doorgaan?");
        }
        // A newly opened dialog shows the saved command, including its quoted argument with a
        // space.
        TfrmSettings Again(*Session);
        EXPECT_EQ(Edit(Again, "edtArchive")->text(), Command);
    }
}
