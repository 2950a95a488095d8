/*
 * Checks how the recordings log window TfrmLog lists, edits and marks recordings, and how its
 * coverage strip shows one day's scheduled hours. Each test gets a temporary folder with a fresh
 * TLogData database. It fills the database through LogRecording, SetAudioTimes, LogGap or raw SQL,
 * then builds the window with that folder as its recordings root and inspects widgets found by
 * object name. DeletedRowTest adds real files so that the grid's delegate can tell present files
 * from missing or refused ones. CoverageTest adds a schedule, audio times and a gap. Later
 * constructor arguments of TfrmLog replace its file check and its clock.
 */
#include "data/uData.h"
#include "support/SqlHelpers.h"
#include "ui/CoverageStrip.h"
#include "ui/ListingGrid.h"
#include "ui/uLog.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class LogTest : public testing::Test {
protected:
    // Declared before Data, so the database is destroyed before its folder is removed; TearDown
    // also releases Data explicitly.
    QTemporaryDir Dir;
    std::unique_ptr<TLogData> Data;

    void SetUp() override { Data = std::make_unique<TLogData>(Dir.filePath("Vantor2026.sqlite")); }
    void TearDown() override { Data.reset(); }

    // Logs a recording started at Moment ("yyyy-MM-dd HH:mm:ss") and returns its id.
    int32_t Log(const QString& Moment, const QString& FilePath = "/opnames/x.mp3",
                const QString& PresetName = "MP3 128 Kbit Stereo") {
        // Every recording gets the MP3 format, file name x.mp3 and number 1. Only the moment, path
        // and preset name vary between calls.
        TPreset P;
        P.Name = PresetName;
        P.Format = afMP3;
        const QDateTime At = QDateTime::fromString(Moment, "yyyy-MM-dd HH:mm:ss");
        return Data->LogRecording(P, At, 1, "x.mp3", FilePath);
    }

    // Reads one column of one recording as text. Column may be an SQL expression, such as "title
    // IS NULL" below, and an unknown id gives an empty string.
    QString Stored(int32_t Id, const char* Column) {
        return SqlRows(Data->Connection(),
                       QString("SELECT %1 FROM recordings WHERE id=%2").arg(Column).arg(Id))
            .value(0)
            .value(0);
    }

    struct TView {
        QTableView* Grid;
        QLineEdit* Title;
        QLineEdit* Persons;
        QLabel* Path;
    };
    // The widgets are looked up on every call, so a TView is valid only while its window lives.
    static TView View(TfrmLog& Window) {
        return {Window.findChild<QTableView*>("grd"), Window.findChild<QLineEdit*>("edtTitle"),
                Window.findChild<QLineEdit*>("edtPersons"), Window.findChild<QLabel*>("lblPath")};
    }
    static int32_t CurrentId(TfrmLog& Window) {
        const QTableView* Grid = View(Window).Grid;
        // With no current row, row -1 gives an invalid index and the id reads as 0.
        return Grid->model()->index(Grid->currentIndex().row(), 0).data().toInt();
    }
    static void SelectRow(TfrmLog& Window, int Row) {
        QTableView* Grid = View(Window).Grid;
        // The grid gets focus before its row is set, as a mouse click would give it.
        Grid->setFocus();
        Grid->setCurrentIndex(Grid->model()->index(Row, 0));
    }
};

} // namespace

TEST_F(LogTest, AnEmptyLogShowsTheElevenHeadingsAndEmptyFieldsAndSavesNothing) {
    TfrmLog Window(Data.get(), Dir.path());
    const TView V = View(Window);
    const QStringList Expected{"id",    "Datum/tijd", "Uur",     "Nr",       "Formaat", "Preset",
                               "Titel", "Personen",   "Duur(s)", "filepath", "Zegel"};
    // The ASSERT stops the test if the count differs, so the loop never reads headings that do not
    // exist.
    ASSERT_EQ(V.Grid->model()->columnCount(), Expected.size());
    for (int Col = 0; Col < Expected.size(); ++Col)
        EXPECT_EQ(V.Grid->model()->headerData(Col, Qt::Horizontal).toString(), Expected[Col]);
    EXPECT_EQ(V.Grid->model()->rowCount(), 0);
    EXPECT_TRUE(V.Title->text().isEmpty());
    EXPECT_TRUE(V.Persons->text().isEmpty());
    EXPECT_TRUE(V.Path->text().isEmpty());

    V.Title->setText("niets");
    // With no row current there is nothing to save to, so the table stays empty.
    Window.btnSaveClick();
    QSqlQuery Q(Data->Connection());
    Q.exec("SELECT COUNT(*) FROM recordings");
    Q.next();
    EXPECT_EQ(Q.value(0).toInt(), 0);
}

TEST_F(LogTest, ListsNewestFirstAndTheHigherIdFirstAtTheSameMoment) {
    const int32_t Older = Log("2026-01-05 09:00:00");
    const int32_t SameA = Log("2026-01-05 10:00:00");
    const int32_t SameB = Log("2026-01-05 10:00:00");
    const int32_t Earliest = Log("2026-01-04 23:00:00");
    TfrmLog Window(Data.get(), Dir.path());
    const QAbstractItemModel* Model = View(Window).Grid->model();
    QList<int32_t> Ids;
    for (int Row = 0; Row < Model->rowCount(); ++Row)
        Ids << Model->index(Row, 0).data().toInt();
    // Equal moments fall back to the higher id first, and the earlier day comes last.
    EXPECT_EQ(Ids, (QList<int32_t>{SameB, SameA, Older, Earliest}));
    EXPECT_EQ(CurrentId(Window), SameB);
    // The path label follows the current row, which is the top row on opening.
    EXPECT_EQ(View(Window).Path->text(), "/opnames/x.mp3");
}

// The last column tells whether a recording's file is sealed.
TEST_F(LogTest, TheLastColumnTellsTheSealState) {
    const int32_t Sealed = Log("2026-01-05 09:00:00");
    Log("2026-01-05 10:00:00");
    // Only the older recording is sealed. It shows "verzegeld" at row 1, under the newer, unsealed
    // one.
    Data->AddSeal({Sealed, QString(64, u'a'), 10, QDateTime::currentDateTime(), QString(64, u'b')});
    TfrmLog Window(Data.get(), Dir.path());
    const QAbstractItemModel* Model = View(Window).Grid->model();
    const int Last = Model->columnCount() - 1;
    EXPECT_EQ(Model->headerData(Last, Qt::Horizontal).toString(), "Zegel");
    EXPECT_EQ(Model->index(0, Last).data().toString(), "niet verzegeld");
    EXPECT_EQ(Model->index(1, Last).data().toString(), "verzegeld");
}

TEST_F(LogTest, SavingKeepsTheSavedRecordingCurrentEvenAfterNewRowsWereLogged) {
    for (int Hour = 1; Hour <= 8; ++Hour)
        Log(QString("2026-01-05 %1:00:00").arg(Hour, 2, 10, QChar('0')),
            QString("/opnames/%1.mp3").arg(Hour));
    TfrmLog Window(Data.get(), Dir.path());
    // The eight rows are listed from hour 8 down, so row 4 holds hour 4 and its path is
    // /opnames/4.mp3.
    SelectRow(Window, 4);
    const int32_t Fifth = CurrentId(Window);
    EXPECT_EQ(View(Window).Path->text(), "/opnames/4.mp3");

    // Two newer recordings are logged behind the window's back. The save rereads the listing,
    // which then has 10 rows, and the saved recording has moved from row 4 to row 6 with its typed
    // fields kept.
    Log("2026-01-05 09:00:00");
    Log("2026-01-05 10:00:00");
    View(Window).Title->setText("Ochtendprogramma");
    View(Window).Persons->setText("Anna, Bert");
    QTest::mouseClick(Window.findChild<QPushButton*>("btnSave"), Qt::LeftButton);

    EXPECT_EQ(View(Window).Grid->model()->rowCount(), 10);
    EXPECT_EQ(CurrentId(Window), Fifth);
    EXPECT_EQ(View(Window).Grid->currentIndex().row(), 6);
    EXPECT_EQ(View(Window).Title->text(), "Ochtendprogramma");
    EXPECT_EQ(View(Window).Persons->text(), "Anna, Bert");
    EXPECT_EQ(Stored(Fifth, "title"), "Ochtendprogramma");
    EXPECT_EQ(Stored(Fifth, "persons"), "Anna, Bert");

    // Empty texts are saved as empty texts.
    View(Window).Title->clear();
    Window.btnSaveClick();
    EXPECT_EQ(Stored(Fifth, "title"), "");
    // The expression gives 0, so the stored title is an empty string and not NULL.
    EXPECT_EQ(Stored(Fifth, "title IS NULL"), "0");
}

TEST_F(LogTest, RefreshMakesTheNewestRecordingCurrent) {
    Log("2026-01-05 09:00:00");
    Log("2026-01-05 10:00:00");
    TfrmLog Window(Data.get(), Dir.path());
    // Row 1 is current before the refresh. The refresh does not keep it but moves to the new top
    // row.
    SelectRow(Window, 1);
    const int32_t Newest = Log("2026-01-05 11:00:00", "/opnames/nieuw.mp3");
    QTest::mouseClick(Window.findChild<QPushButton*>("btnRefresh"), Qt::LeftButton);
    EXPECT_EQ(View(Window).Grid->model()->rowCount(), 3);
    EXPECT_EQ(CurrentId(Window), Newest);
    EXPECT_EQ(View(Window).Path->text(), "/opnames/nieuw.mp3");
}

TEST_F(LogTest, AnotherRowReplacesTypedTextAndSavesNothing) {
    const int32_t First = Log("2026-01-05 09:00:00");
    const int32_t Second = Log("2026-01-05 10:00:00");
    Data->UpdateRecordingMeta(First, "Oude titel", "Carla");
    TfrmLog Window(Data.get(), Dir.path());
    ASSERT_EQ(CurrentId(Window), Second);
    View(Window).Title->setText("getypt");
    // Moving down a row discards "getypt" and fills the fields from the stored values of the new
    // row; the row left behind keeps its empty title.
    QTest::keyClick(View(Window).Grid, Qt::Key_Down);
    EXPECT_EQ(CurrentId(Window), First);
    EXPECT_EQ(View(Window).Title->text(), "Oude titel");
    EXPECT_EQ(View(Window).Persons->text(), "Carla");
    EXPECT_EQ(Stored(Second, "title"), "");
}

TEST_F(LogTest, EnterAndEscapeCloseWithoutSaving) {
    const int32_t Id = Log("2026-01-05 09:00:00");
    for (const Qt::Key Key : {Qt::Key_Return, Qt::Key_Escape}) {
        TfrmLog Window(Data.get(), Dir.path());
        // A result code the window never returns by itself; it is used only when the fallback
        // timer has to close the window.
        constexpr int StillOpen = 99;
        // Runs once exec's event loop is going: types into the title field and then presses the
        // key under test.
        QTimer::singleShot(0, &Window, [&Window, Key] {
            QLineEdit* Title = View(Window).Title;
            Title->setFocus();
            QTest::keyClicks(Title, "niet bewaard");
            QTest::keyClick(Title, Key);
        });
        // After two seconds the window is closed with StillOpen. A key that fails to close it then
        // fails the check below instead of hanging the test.
        QTimer::singleShot(2000, &Window, [&Window] { Window.done(StillOpen); });
        EXPECT_NE(Window.exec(), StillOpen) << Key;
        EXPECT_EQ(Stored(Id, "title"), "");
    }
}

TEST_F(LogTest, ColumnsAreSizedToTheirTextsBetween36And420) {
    Log("2026-01-05 09:00:00", "/opnames/" + QString(300, 'x') + ".mp3", "P");
    TfrmLog Window(Data.get(), Dir.path());
    const QTableView* Grid = View(Window).Grid;
    const QFontMetrics Metrics = Grid->fontMetrics();
    // Each column is sized to the wider of its heading and content, then held between 36 and 420
    // pixels. The short id and number columns get the minimum, the 300-character path gets the
    // maximum, and the date column gets its text's advance plus 16.
    EXPECT_EQ(Grid->columnWidth(0), 36);  // "id" and "1"
    EXPECT_EQ(Grid->columnWidth(3), 36);  // "Nr" and "1"
    EXPECT_EQ(Grid->columnWidth(9), 420); // the long path
    EXPECT_EQ(Grid->columnWidth(1), Metrics.horizontalAdvance("2026-01-05 09:00:00") + 16);
    EXPECT_EQ(Grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
}

TEST_F(LogTest, ALongTitleIsShownOnOneLineInTheGridAndStoredWhole) {
    const int32_t Id = Log("2026-01-05 09:00:00");
    // 6 + 4994 = 5000 characters, with a line break after "regel".
    const QString Long = QString("regel\n") + QString(4994, 'a');
    Data->UpdateRecordingMeta(Id, Long, "");
    TfrmLog Window(Data.get(), Dir.path());
    const QString Shown = View(Window).Grid->model()->index(0, 6).data().toString();
    // The grid shows at most MaxTextLength characters, with the line break turned into a space,
    // while the edit box holds the full text.
    EXPECT_EQ(Shown.size(), TListing::MaxTextLength);
    EXPECT_TRUE(Shown.startsWith("regel a"));
    EXPECT_EQ(View(Window).Title->text(), Long);

    // Saving what the box holds keeps all 5000 characters.
    View(Window).Title->setText(View(Window).Title->text() + "b");
    Window.btnSaveClick();
    EXPECT_EQ(Stored(Id, "title"), Long + "b");
}

TEST_F(LogTest, TheOpenWindowLetsOtherProgramsWriteTheFile) {
    // More rows than the grid's model fetches at once, so a half-read listing would still hold
    // its read lock.
    QSqlQuery(Data->Connection())
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
              "INSERT INTO recordings(rec_dt,rec_date,rec_hour,rec_number,title,persons) "
              "SELECT '2026-01-05 09:00:00','2026-01-05',9,1,'','' FROM n");
    // canFetchMore shows that the grid has read only part of the 300 rows.
    TfrmLog Window(Data.get(), Dir.path());
    ASSERT_TRUE(View(Window).Grid->model()->canFetchMore({}));
    // A separate connection writes to the same file with a 100 ms busy timeout. The update can
    // succeed only if the open window holds no lock on the file.
    SqlExecOnFile(Dir.filePath("Vantor2026.sqlite"),
                  {"PRAGMA busy_timeout=100", "UPDATE recordings SET title='elders' WHERE id=1"});
}

TEST_F(LogTest, TheGridTakesTheHeightBeyondTheDesignSize) {
    TfrmLog Window(Data.get(), Dir.path());
    // The window's design size and the minimum it can be shrunk to.
    EXPECT_EQ(Window.size(), QSize(900, 520));
    EXPECT_EQ(Window.minimumSize(), QSize(700, 400));
    Window.show();
    Window.resize(1200, 800);
    // At 1200 x 800 the parts below the grid take 286 pixels (gap 4, label 20, strip 34, gap 4,
    // playback 44, edit 180) and the find panel takes 48, leaving 466 for the grid. The coverage
    // parts are inset 16 pixels on each side, and the close button ends 16 pixels from the right
    // edge (1074 + 110 = 1184).
    EXPECT_EQ(Window.findChild<QWidget*>("pnlFind")->geometry(), QRect(0, 0, 1200, 48));
    EXPECT_EQ(View(Window).Grid->geometry(), QRect(0, 48, 1200, 466));
    EXPECT_EQ(Window.findChild<QLabel*>("lblCoverage")->geometry(), QRect(16, 518, 1168, 20));
    EXPECT_EQ(Window.findChild<QWidget*>("pnlCoverage")->geometry(), QRect(16, 538, 1168, 34));
    EXPECT_EQ(Window.findChild<QWidget*>("pnlPlayback")->geometry(), QRect(0, 576, 1200, 44));
    EXPECT_EQ(Window.findChild<QWidget*>("pnlEdit")->geometry(), QRect(0, 620, 1200, 180));
    EXPECT_EQ(View(Window).Title->geometry(), QRect(16, 34, 1168, 23));
    EXPECT_EQ(Window.findChild<QPushButton*>("btnClose")->geometry(), QRect(1074, 138, 110, 30));
}

namespace {

// A log of three recordings in the test's folder: the newest with its file, the middle one
// whose file was deleted, and the oldest with its file.
class DeletedRowTest : public LogTest {
protected:
    // Full paths of the three files. Oldest is logged first, so the ids are 1 for Oldest, 2 for
    // Deleted and 3 for Kept, and the rows list them as Kept, Deleted, Oldest.
    QString Kept, Deleted, Oldest;

    void SetUp() override {
        LogTest::SetUp();
        Oldest = Recording("2026-01-05 08:00:00", "08.mp3");
        Deleted = Recording("2026-01-05 09:00:00", "09.mp3");
        Kept = Recording("2026-01-05 10:00:00", "10.mp3");
        // Only the middle file is removed, so row 1 is the deleted one.
        ASSERT_TRUE(QFile::remove(Deleted));
    }

    QString Recording(const QString& Moment, const QString& Name) {
        const QString Path = Dir.filePath(Name);
        // Opening for writing creates an empty file, which is closed when File goes out of scope.
        QFile File(Path);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        Log(Moment, Path);
        return Path;
    }

    // The text and the colour the grid draws a cell with.
    static std::pair<QString, QColor> Drawn(TfrmLog& Window, int Row, int Column) {
        QTableView* Grid = View(Window).Grid;
        // Option starts from the grid's palette, so a colour the delegate leaves alone reads as
        // the normal text colour.
        QStyleOptionViewItem Option;
        Option.palette = Grid->palette();
        // The grid's delegate must be a TDeletedRowDelegate. initStyleOption fills in text and
        // colour as the delegate does when it paints.
        auto* Delegate = qobject_cast<TDeletedRowDelegate*>(Grid->itemDelegate());
        Delegate->initStyleOption(&Option, Grid->model()->index(Row, Column));
        return {Option.text, Option.palette.color(QPalette::Active, QPalette::Text)};
    }
};

} // namespace

TEST_F(DeletedRowTest, ARowWhoseFileIsGoneIsGreyedWithAMarkerAfterItsPath) {
    TfrmLog Window(Data.get(), Dir.path());
    const QPalette& Palette = View(Window).Grid->palette();
    const QColor Normal = Palette.color(QPalette::Active, QPalette::Text);
    const QColor Grey = Palette.color(QPalette::Disabled, QPalette::Text);
    // Dimmer than the other rows, and still well apart from the grid's background.
    EXPECT_LT(Grey.lightness(), Normal.lightness() - 60);
    // Together the two checks ask for the base colour below the disabled text, and the disabled
    // text below the normal text, by more than 60 lightness each.
    EXPECT_GT(Grey.lightness(), Palette.color(QPalette::Base).lightness() + 60);
    struct Case {
        int Row, Column;
        QString Text;
        QColor Colour;
    };
    // Every cell of the deleted row is grey, but only the path column gets the " (verwijderd)"
    // marker; rows 0 and 2 keep the normal colour.
    const Case Cases[] = {
        {0, 9, Kept, Normal},
        {0, 1, "2026-01-05 10:00:00", Normal},
        {1, 9, Deleted + " (verwijderd)", Grey},
        {1, 1, "2026-01-05 09:00:00", Grey},
        {1, 5, "MP3 128 Kbit Stereo", Grey},
        {2, 9, Oldest, Normal},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(QString("rij %1, kolom %2").arg(C.Row).arg(C.Column).toStdString());
        const auto [Text, Colour] = Drawn(Window, C.Row, C.Column);
        EXPECT_EQ(Text, C.Text);
        EXPECT_EQ(Colour, C.Colour);
    }
    // The stored path itself is unchanged.
    EXPECT_EQ(View(Window).Grid->model()->index(1, 9).data().toString(), Deleted);
}

TEST_F(DeletedRowTest, SavingAnotherRowKeepsWorkingAndRefreshShowsFilesDeletedSince) {
    TfrmLog Window(Data.get(), Dir.path());
    Window.show();
    // Row 2 is Oldest, id 1, just below the deleted row.
    SelectRow(Window, 2);
    View(Window).Title->setText("Ochtendnieuws");
    Window.btnSaveClick();
    // The saved row stays current, and the deleted row keeps its marker through the reread that
    // follows the save.
    EXPECT_EQ(CurrentId(Window), 1);
    EXPECT_EQ(Stored(1, "title"), "Ochtendnieuws");
    EXPECT_EQ(Drawn(Window, 1, 9).first, Deleted + " (verwijderd)");
    EXPECT_EQ(Drawn(Window, 2, 9).first, Oldest);

    // Kept's file is removed after opening. The refresh looks at the files again and marks row 0.
    ASSERT_TRUE(QFile::remove(Kept));
    QTest::mouseClick(Window.findChild<QPushButton*>("btnRefresh"), Qt::LeftButton);
    EXPECT_EQ(Drawn(Window, 0, 9).first, Kept + " (verwijderd)");
    EXPECT_EQ(Drawn(Window, 2, 9).first, Oldest);
}

// The window reads audio by the program's one rule: a link to a file outside the recordings
// folder, and any file once the run records into another folder, is greyed like a deleted file
// and cannot be played; a file under the folder can.
TEST_F(DeletedRowTest, ARowWhoseFileTheRuleRefusesIsGreyedAndCannotBePlayed) {
    QTemporaryDir Outside, Elsewhere;
    const QString Target = Outside.filePath("buiten.mp3");
    QFile File(Target);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    const QString Link = Dir.filePath("11.mp3");
    // A symbolic link under the recordings folder that points to a file outside it. It is logged
    // at 11:00, so it is listed on top.
    ASSERT_TRUE(QFile::link(Target, Link));
    Log("2026-01-05 11:00:00", Link);
    struct Case {
        QString RootFolder;
        int Row;
        QString Path;
        bool Readable;
    };
    // The link is refused with its own folder as root. Kept is readable with the test folder as
    // root but refused once the root is another folder.
    const Case Cases[] = {
        {Dir.path(), 0, Link, false},
        {Dir.path(), 1, Kept, true},
        {Elsewhere.path(), 1, Kept, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(QString("%1 onder %2").arg(C.Path, C.RootFolder).toStdString());
        TfrmLog Window(Data.get(), C.RootFolder);
        Window.show();
        SelectRow(Window, C.Row);
        EXPECT_EQ(Drawn(Window, C.Row, 9).first, C.Readable ? C.Path : C.Path + " (verwijderd)");
        // The playback panel is enabled exactly when the current row's file is readable.
        EXPECT_EQ(Window.findChild<QWidget*>("pnlPlayback")->isEnabled(), C.Readable);
    }
}

TEST_F(LogTest, OnlyTheRowsInViewHaveTheirFilesLookedAt) {
    // 5000 rows at one moment, ids 1 to 5000 with paths /opnames/<id>.mp3, so the highest id is
    // listed on top.
    QSqlQuery(Data->Connection())
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
              "INSERT INTO recordings(rec_dt,rec_date,rec_hour,rec_number,title,persons,filepath) "
              "SELECT '2026-01-05 09:00:00','2026-01-05',9,1,'','','/opnames/' || i || '.mp3' "
              "FROM n");
    QSet<QString> Asked;
    // The fourth argument replaces the file check. This one records every path it is asked about
    // and returns an empty optional.
    TfrmLog Window(Data.get(), Dir.path(), nullptr, [&Asked](const QString& Path) {
        Asked.insert(Path);
        return std::optional<QString>();
    });
    // Before it is shown, only the current row's file, which the playback would read.
    EXPECT_EQ(Asked, QSet<QString>{"/opnames/5000.mp3"});
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    // grab paints the window, which makes the delegate check the rows in view.
    Window.grab();
    EXPECT_TRUE(Asked.contains("/opnames/5000.mp3"));
    EXPECT_LT(Asked.size(), 50);

    // Also with every row read, only the ones in view are looked at.
    QAbstractItemModel* Model = View(Window).Grid->model();
    while (Model->canFetchMore({}))
        Model->fetchMore({});
    // After reading every row and scrolling to the end, the oldest path has been checked while the
    // total number asked stays under 100.
    View(Window).Grid->scrollToBottom();
    Window.grab();
    EXPECT_TRUE(Asked.contains("/opnames/1.mp3"));
    EXPECT_LT(Asked.size(), 100);
}

namespace {

// A log with a Monday of three scheduled hours, 09:00 to 12:00 on 5 January 2026: the first
// recorded whole, the second with a gap where the sound server went away, the third not at
// all; and a recording on the Sunday before, when nothing was scheduled.
class CoverageTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        for (const int Hour : {9, 10, 11})
            Data->SetSchedulePreset(1, Hour, 1);
        // A Sunday evening recording outside the schedule. Then hour 9 is recorded whole, hour 10
        // in two parts around a 12.4 s "capture" gap, and hour 11 not at all.
        Recording("2026-01-04 20:00:00.000", "2026-01-04 20:30:00.000");
        Recording("2026-01-05 09:00:00.000", "2026-01-05 10:00:00.000");
        Recording("2026-01-05 10:00:00.000", "2026-01-05 10:20:03.120");
        Data->LogGap(Local("2026-01-05 10:20:03.120"), Local("2026-01-05 10:20:15.520"), "capture");
        Recording("2026-01-05 10:20:15.520", "2026-01-05 11:00:00.000");
    }

    static QDateTime Local(const char* Text) {
        // Unlike Log's moments, these include milliseconds.
        return QDateTime::fromString(Text, "yyyy-MM-dd HH:mm:ss.zzz");
    }

    void Recording(const char* From, const char* To) {
        TAudioTimes Times;
        Times.Start = Local(From);
        Times.End = Local(To);
        Times.SampleRate = 48000;
        // 48000 samples per second is 48 per millisecond, so a 30-minute recording gives 1,800,000
        // ms * 48 = 86,400,000 frames.
        Times.Frames = Times.Start.msecsTo(Times.End) * 48;
        // The recording row is logged with its start to the second, and its exact audio times are
        // then attached by id.
        Times.RecordingId = Log(Times.Start.toString("yyyy-MM-dd HH:mm:ss"));
        Data->SetAudioTimes(Times);
    }

    static QString Label(TfrmLog& Window) {
        return Window.findChild<QLabel*>("lblCoverage")->text();
    }
    static QVector<TCoverageCell*> Cells(TfrmLog& Window) {
        return Window.findChild<TCoverageStrip*>("pnlCoverage")->Cells();
    }
    // Each hour's state, "-" where none is scheduled.
    static QString States(TfrmLog& Window) {
        QString Result;
        for (const TCoverageCell* Cell : Cells(Window))
            Result += QString("-VDMT").at(static_cast<int>(Cell->Hour().State()));
        return Result;
    }
};

} // namespace

TEST_F(CoverageTest, TheStripShowsTheDayOfTheCurrentRecording) {
    TfrmLog Window(Data.get(), Dir.path());
    // Four rows: the three Monday parts and the Sunday recording at the bottom.
    ASSERT_EQ(View(Window).Grid->model()->rowCount(), 4);
    EXPECT_EQ(Label(Window), "Dekking maandag 05-01-2026");
    // Characters 9, 10 and 11 are the scheduled hours. The gap's tooltip on cell 10 shows
    // millisecond times with a decimal comma, and "capture" is named "geluidsserver weg".
    EXPECT_EQ(States(Window), "---------VDM------------");
    EXPECT_TRUE(Cells(Window)[10]->toolTip().contains(
        "10:20:03,120–10:20:15,520 (12,4 s): geluidsserver weg"));
    EXPECT_EQ(Window.findChild<QWidget*>("pnlCoverage")->accessibleName(), Label(Window));

    // Row 3 is the Sunday recording, a day with no scheduled hour.
    SelectRow(Window, 3);
    EXPECT_EQ(Label(Window), "Dekking zondag 04-01-2026");
    EXPECT_EQ(States(Window), QString(24, '-'));
    SelectRow(Window, 1);
    EXPECT_EQ(Label(Window), "Dekking maandag 05-01-2026");
    EXPECT_EQ(States(Window), "---------VDM------------");
}

TEST_F(CoverageTest, WithoutARecordingTheStripShowsTodayAsFarAsItHasPassed) {
    // Monday 12 January, half past ten: the hour of ten has passed for half, eleven is to come.
    const QDateTime Now = CoverageTest::Local("2026-01-12 10:30:00.000");
    // The fifth argument supplies the current time, fixed here at 10:30 on a Monday.
    TfrmLog Window(Data.get(), Dir.path(), nullptr, {}, [Now] { return Now; });
    Window.findChild<QLineEdit*>("edtFind")->setText("niets");
    // LoadLog rereads the listing with the find text "niets", which matches nothing.
    Window.LoadLog(-1);
    ASSERT_EQ(View(Window).Grid->model()->rowCount(), 0);
    EXPECT_EQ(Label(Window), "Dekking maandag 12-01-2026");
    // Hour 9 has passed unrecorded, hour 10 is missing 1800 seconds (10:00 to 10:30), and hour 11
    // is still to come.
    EXPECT_EQ(States(Window), "---------MMT------------");
    EXPECT_EQ(Cells(Window)[10]->Hour().MissingSeconds, 1800);
}

TEST_F(CoverageTest, ADatabaseErrorShowsInTheLabelAndTheListingStaysUsable) {
    TfrmLog Window(Data.get(), Dir.path());
    // Dropping the gaps table after opening makes the next coverage read fail.
    QSqlQuery(Data->Connection()).exec("DROP TABLE gaps");
    SelectRow(Window, 3);
    EXPECT_TRUE(Label(Window).startsWith("Dekking zondag 04-01-2026: niet te lezen ("))
        << Label(Window).toStdString();
    EXPECT_TRUE(Label(Window).contains("gaps")) << Label(Window).toStdString();
    EXPECT_TRUE(Cells(Window).isEmpty());
    // The listing still works: row 3 holds id 1, and its path label is filled.
    EXPECT_EQ(CurrentId(Window), 1);
    EXPECT_EQ(View(Window).Path->text(), "/opnames/x.mp3");
}

TEST_F(CoverageTest, ARecordingWhoseTimeIsUnreadableShowsNoDay) {
    QSqlQuery(Data->Connection())
        .exec("INSERT INTO recordings(rec_dt,rec_date,rec_hour,rec_number,title,persons) "
              "VALUES('onzin','onzin',0,1,'','')");
    TfrmLog Window(Data.get(), Dir.path());
    // The row with the unreadable time lands on top and is current on opening.
    ASSERT_EQ(View(Window).Grid->model()->index(0, 1).data().toString(), "onzin");
    EXPECT_EQ(Label(Window), "Dekking: de datum van deze opname is niet te lezen");
    EXPECT_TRUE(Cells(Window).isEmpty());
    // Moving to a readable row shows its day, and moving back brings the message and the empty
    // strip back.
    SelectRow(Window, 1);
    EXPECT_EQ(Label(Window), "Dekking maandag 05-01-2026");
    SelectRow(Window, 0);
    EXPECT_EQ(Label(Window), "Dekking: de datum van deze opname is niet te lezen");
    EXPECT_TRUE(Cells(Window).isEmpty());
}
