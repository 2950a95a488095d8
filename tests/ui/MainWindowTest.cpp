/*
 * Tests the main window TfrmMain, built through TWindowRun with the fixture's clock, by reading
 * its labels, geometry, menu actions and message boxes by object name. Each test sets Now before
 * building the run, because the window fills its labels and starts any scheduled recording while
 * it is being built. TBoxAnswerer polls for a modal QMessageBox, records what it shows and clicks
 * one button. An answerer must therefore exist before the call that opens the box.
 */
#include "WindowRun.h"
#include "base/ErrorReport.h"
#include "base/RegionalText.h"
#include "control/recording/RecordingSession.h"
#include "support/RecordingFixture.h"
#include "ui/uMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// Answers the next modal message box with the button captioned Answer, and records what
// the box showed. Stops looking when it goes out of scope.
class TBoxAnswerer {
public:
    // The timer fires only while an event loop runs. A modal box's own loop supplies one, so the
    // answer arrives while the call that opened the box is still waiting.
    explicit TBoxAnswerer(const QString& Answer) {
        FPoll.setInterval(10);
        // Capturing this is bounded by FPoll: the connection goes away with the timer, which is a
        // member.
        QObject::connect(&FPoll, &QTimer::timeout, [this, Answer] {
            auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!Box)
                return;
            // Polling stops at the first box seen, so a later box needs a new answerer, as
            // ClosingDuringARecordingAsks shows.
            FPoll.stop();
            Shown = true;
            Title = Box->windowTitle();
            Text = Box->text();
            Icon = Box->icon();
            for (QAbstractButton* B : Box->buttons())
                Buttons << B->text();
            if (Box->defaultButton())
                DefaultButton = Box->defaultButton()->text();
            // Only a button whose caption equals Answer exactly is clicked; a box without one is
            // recorded but left open.
            for (QAbstractButton* B : Box->buttons())
                if (B->text() == Answer)
                    B->click();
        });
        FPoll.start();
    }

    // Set for any modal QMessageBox seen, whether or not Answer matched a button.
    bool Shown = false;
    QString Title;
    QString Text;
    QStringList Buttons;
    QString DefaultButton;
    // Stays NoIcon until a box has been seen.
    QMessageBox::Icon Icon = QMessageBox::NoIcon;

private:
    QTimer FPoll;
};

class MainWindow : public testing::Test, public TRecordingFixture {
protected:
    // A missing name is a non-fatal failure that returns null; Text turns that into an empty
    // string, while other callers dereference the result.
    template <typename T> static T* Child(QObject& Parent, const char* Name) {
        T* Found = Parent.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }
    static QString Text(QObject& Parent, const char* Name) {
        QLabel* Label = Child<QLabel>(Parent, Name);
        return Label ? Label->text() : QString();
    }
};

TEST_F(MainWindow, StartUpReplacesEveryPlaceholder) {
    // The window shows local time, so 13:20:07Z appears on lblTime as 14:20:07.
    Now = Amsterdam("2026-03-05T13:20:07Z");
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    EXPECT_EQ(Main.windowTitle(), "Vantor 2026");
    EXPECT_EQ(Text(Main, "lblTime"), "14:20:07");
    EXPECT_EQ(Text(Main, "lblDate"), DateDisplayText(QDate(2026, 3, 5)));
    EXPECT_EQ(Text(Main, "lblFile"), "");
    EXPECT_EQ(Text(Main, "lblInfo"), "Klaar.");
    EXPECT_EQ(Text(Main, "lblSource"), "Wachten op interne klok...");
    EXPECT_TRUE(Text(Main, "lblFree").startsWith("Vrije Schijfruimte : "));
    EXPECT_TRUE(Text(Main, "lblFree").endsWith(" MB") || Text(Main, "lblFree").endsWith(" GB"));
    EXPECT_EQ(Text(Main, "lblFormat"), "Geen opname");
    EXPECT_EQ(Text(Main, "lblLogo"), "VANTOR 2026 Beta");
    EXPECT_EQ(Text(Main, "StatusBarPanel"), "Vantor 2026");
    // Checks every label, not just those above, and names the one still showing a placeholder.
    for (QLabel* Label : Main.findChildren<QLabel*>())
        for (const char* Placeholder :
             {"00/00/0000", "00:00:00", "Bestandsnaam", "Info", "Bron", "Vrije Schijfruimte :"})
            EXPECT_NE(Label->text(), Placeholder) << Label->objectName().toStdString();
}

TEST_F(MainWindow, LayoutSizesFontsAndAnchors) {
    Now = Amsterdam("2026-03-05T13:20:07Z");
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    Main.show();
    // Sizes are read only after the window is exposed, so they reflect the applied layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main));
    // Central widget and status bar are checked as one sum of 401, so the split between them is
    // free.
    EXPECT_EQ(Main.centralWidget()->height() + Main.statusBar()->height(), 401);
    EXPECT_EQ(Main.centralWidget()->width(), 592);
    EXPECT_EQ(Child<QWidget>(Main, "pnlTop")->height(), 168);
    EXPECT_EQ(Child<QWidget>(Main, "pbMeters")->geometry(), QRect(260, 16, 316, 96));
    const QRect Logo = Child<QWidget>(Main, "lblLogo")->geometry();
    EXPECT_EQ(Logo.right(), 567);
    EXPECT_EQ(Logo.top(), 120);
    EXPECT_EQ(Logo.height(), 21);
    // The logo must be at least 168 wide and no narrower than its size hint, so its text is never
    // clipped.
    EXPECT_GE(Logo.width(), 168);
    EXPECT_GE(Logo.width(), Child<QWidget>(Main, "lblLogo")->sizeHint().width());
    EXPECT_EQ(Child<QWidget>(Main, "lblFormat")->geometry(), QRect(300, 144, 268, 19));
    EXPECT_EQ(Child<QWidget>(Main, "lblDate")->pos(), QPoint(16, 20));
    EXPECT_EQ(Child<QWidget>(Main, "lblTime")->pos(), QPoint(16, 82));
    EXPECT_EQ(Child<QWidget>(Main, "lblFile")->pos(), QPoint(16, 12));
    EXPECT_EQ(Child<QWidget>(Main, "lblInfo")->pos(), QPoint(16, 44));
    EXPECT_EQ(Child<QWidget>(Main, "lblSource")->pos(), QPoint(16, 76));
    EXPECT_EQ(Child<QWidget>(Main, "lblFree")->pos(), QPoint(16, 120));
    EXPECT_EQ(Child<QWidget>(Main, "StatusBarPanel")->width(), 200);
    const std::tuple<const char*, int, bool> Fonts[] = {
        {"lblDate", 37, false},   {"lblTime", 37, false}, {"lblLogo", 16, true},
        {"lblFormat", 15, false}, {"lblFree", 14, true},  {"lblInfo", 12, false}};
    for (const auto& [Name, Pixels, Bold] : Fonts) {
        const QFont Font = Child<QWidget>(Main, Name)->font();
        EXPECT_EQ(Font.pixelSize(), Pixels) << Name;
        EXPECT_EQ(Font.bold(), Bold) << Name;
    }
    // The meters, the logo and the format label keep their distance to the right edge.
    Main.resize(Main.width() + 100, Main.height() + 50);
    // The wait lets the resize and layout events be processed before geometry is read.
    QTest::qWait(50);
    EXPECT_EQ(Child<QWidget>(Main, "pbMeters")->geometry(), QRect(360, 16, 316, 96));
    EXPECT_EQ(Child<QWidget>(Main, "lblLogo")->geometry().right(), 667);
    EXPECT_EQ(Child<QWidget>(Main, "lblFormat")->pos(), QPoint(400, 144));
    EXPECT_EQ(Child<QWidget>(Main, "lblDate")->pos(), QPoint(16, 20));
}

TEST_F(MainWindow, MenusAndFormatLabelFollowTheRecordingState) {
    Now = Amsterdam("2026-03-05T13:20:07Z");
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    QStringList Captions;
    // Flattens menus into one list: titles as they are, entries indented by two spaces, separators
    // as "-".
    for (QAction* Menu : Main.menuBar()->actions()) {
        Captions << Menu->text();
        for (QAction* Entry : Menu->menu()->actions())
            Captions << (Entry->isSeparator() ? QStringLiteral("-") : "  " + Entry->text());
    }
    EXPECT_EQ(Captions,
              (QStringList{"Programma", "  Start opname", "  Stop opname", "-", "  Opnames log...",
                           "-", "  Afsluiten", "Instellingen", "  Opname-presets...",
                           "  Weekschema...", "  Opname-apparaat...", "-", "  Instellingen...",
                           "Info", "  Storingen...", "  Over Vantor 2026..."}));
    QAction* Start = Child<QAction>(Main, "mnuStart");
    QAction* Stop = Child<QAction>(Main, "mnuStop");
    EXPECT_TRUE(Start->isEnabled());
    EXPECT_FALSE(Stop->isEnabled());

    // Start and Stop swap their enabled states with each trigger, and lblFormat follows the
    // recording.
    Start->trigger();
    EXPECT_EQ(Text(Main, "lblFormat"), "MP3 128 Kbit Stereo");
    EXPECT_EQ(Text(Main, "lblInfo"), "MP3 128 Kbps, 44100 Hz, Stereo");
    EXPECT_EQ(Text(Main, "lblSource"), "Opname handmatig gestart");
    EXPECT_FALSE(Start->isEnabled());
    EXPECT_TRUE(Stop->isEnabled());

    Stop->trigger();
    EXPECT_EQ(Text(Main, "lblFormat"), "Geen opname");
    EXPECT_EQ(Text(Main, "lblInfo"), "Opname gestopt.");
    EXPECT_TRUE(Start->isEnabled());
    EXPECT_FALSE(Stop->isEnabled());
}

TEST_F(MainWindow, ManualStartWithoutPresetsShowsTheWarningBox) {
    Now = Amsterdam("2026-03-05T13:20:07Z");
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    // After the start-up: opening the database seeds the default presets into an empty table.
    QSqlQuery(Data->Connection()).exec(QStringLiteral("DELETE FROM presets"));
    // The warning box opens inside trigger, so the answerer is created first.
    TBoxAnswerer Seen(QStringLiteral("OK"));
    Child<QAction>(Main, "mnuStart")->trigger();
    EXPECT_EQ(Seen.Text, "Er zijn geen opname-presets gedefinieerd.");
    EXPECT_EQ(Seen.Icon, QMessageBox::Warning);
    EXPECT_EQ(Seen.Buttons, QStringList{"OK"});
    // The refused start leaves the idle texts unchanged.
    EXPECT_EQ(Text(Main, "lblInfo"), "Klaar.");
    EXPECT_EQ(Text(Main, "lblFormat"), "Geen opname");
}

// The meters show the running recording's peaks: full scale lights all 30 segments, 0.6 the
// 18 green ones, on both bars; after the stop they go dark.
TEST_F(MainWindow, MetersShowTheRecordingsPeaks) {
    ScheduleAll(Wav.Id);
    Now = Amsterdam("2026-03-05T13:20:00Z");
    // Each amplitude gets its own scripted backend and run, so the first pass's peaks cannot reach
    // the second.
    for (const auto& [Amplitude, Expected] : {std::pair{1.0, 30}, std::pair{0.6, 18}}) {
        soundlib::TScript Script;
        Script.Signal = soundlib::ToneSignal(1000, Amplitude);
        soundlib::InstallScriptedBackend(Script);
        TWindowRun Run(Clock());
        TfrmMain& Main = Run.Main;
        Main.show();
        // With everything scheduled for the Wav preset and Now at 13:20:00Z, the recording starts
        // while the run is built.
        ASSERT_TRUE(Main.Controller().IsRecording());
        // Ticks by hand: a reading equal to the shown level lets the meter fall by 0.75.
        Child<QTimer>(Main, "TimerVU")->stop();
        // 300 ms lets audio arrive before the one manual tick.
        QTest::qWait(300);
        Main.TimerVUTimer();
        QWidget* Meters = Child<QWidget>(Main, "pbMeters");
        const QImage Image = Meters->grab().toImage();
        // Rows 20 and 70 cross the two bars; each of the 30 segments is 10 pixels wide and is
        // sampled at x = I*10+4, counting as lit when green or red is at least 200.
        for (const int Y : {20, 70}) {
            int Lit = 0;
            for (int I = 0; I < 30; ++I) {
                const QColor C = Image.pixelColor(I * 10 + 4, Y);
                Lit += C.green() >= 200 || C.red() >= 200;
            }
            EXPECT_EQ(Lit, Expected) << Amplitude << " at y " << Y;
        }
        // After the stop, nine ticks must bring the left meter below half a segment (MeterL()*30 <
        // 0.5).
        Main.mnuStopClick();
        for (int I = 0; I < 9; ++I)
            Main.TimerVUTimer();
        EXPECT_LT(Main.MeterL() * 30, 0.5f);
    }
}

TEST_F(MainWindow, ClosingDuringARecordingAsks) {
    ScheduleAll(Wav.Id);
    Now = Amsterdam("2026-03-05T13:20:00Z");
    // Held in a unique_ptr so the run can be ended mid-test, which ends the recording and writes
    // its log row.
    auto Run = std::make_unique<TWindowRun>(Clock());
    TfrmMain* Main = &Run->Main;
    Main->show();
    ASSERT_TRUE(Main->Controller().IsRecording());

    // Answering "Neen" makes close() return false and leaves both the window and the recording
    // running.
    TBoxAnswerer Seen(QStringLiteral("Neen"));
    EXPECT_FALSE(Main->close());
    EXPECT_EQ(Seen.Title, "Vantor 2026");
    EXPECT_EQ(Seen.Text, "Er is een opname bezig. Toch afsluiten?");
    EXPECT_EQ(Seen.Icon, QMessageBox::Question);
    EXPECT_EQ(Seen.Buttons, (QStringList{"Ja", "Neen"}));
    EXPECT_EQ(Seen.DefaultButton, "Neen");
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(Main->Controller().IsRecording());

    // A second answerer, since the first stopped polling after its box.
    TBoxAnswerer Second(QStringLiteral("Ja"));
    // Moving Now 42 s past the 13:20:00Z start gives the 42 in the log row.
    Now = Amsterdam("2026-03-05T13:20:42Z");
    EXPECT_TRUE(Main->close());
    EXPECT_TRUE(Second.Shown);
    // The window only observes: the recording ends with the run, which its owner ends.
    EXPECT_TRUE(Main->Controller().IsRecording());
    Run.reset();
    // The database is reopened after the run has ended, so the row the run wrote can be read.
    Data = std::make_unique<TLogData>(Config->DatabasePath());
    EXPECT_EQ(LogRows(),
              (QList<QStringList>{{"2026-03-05 14:20:00", "1", "05032026141.wav", "42"}}));
}

TEST_F(MainWindow, ClosingWhileIdleAsksNothing) {
    Now = Amsterdam("2026-03-05T13:20:00Z");
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    Main.show();
    TBoxAnswerer Seen(QStringLiteral("Neen"));
    EXPECT_TRUE(Main.close());
    // The wait gives the answerer's timer several chances to fire, so Shown staying false means no
    // box appeared.
    QTest::qWait(50);
    EXPECT_FALSE(Seen.Shown);
}

// A database that cannot be opened: the error box shows the engine's message, the window
// opens and says no database is available.
TEST_F(MainWindow, UnopenableDatabaseIsReportedAndTheProgramGoesOn) {
    // The fixture's handle is dropped, and the path points to a directory under /proc that cannot
    // be created.
    Data.reset();
    Config->SetDatabasePath(QStringLiteral("/proc/geen-map/Vantor2026.sqlite"));
    Now = Amsterdam("2026-03-05T13:20:00Z");
    // The error box comes up while the run is being built, so the answerer is created before it.
    TBoxAnswerer Seen(QStringLiteral("OK"));
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    // qWaitFor spins the event loop for up to 5 s, letting the answerer's timer run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Seen.Shown; }, 5000));
    EXPECT_EQ(Seen.Icon, QMessageBox::Critical);
    EXPECT_FALSE(Seen.Text.isEmpty());
    EXPECT_EQ(Text(Main, "lblInfo"), "Geen database beschikbaar.");
    // Ticking once, then again after Now moves on, must not replace the no-database message.
    Run.Session.Tick();
    Now = Amsterdam("2026-03-05T14:00:00.100Z");
    Run.Session.Tick();
    EXPECT_EQ(Text(Main, "lblInfo"), "Geen database beschikbaar.");
}

} // namespace
