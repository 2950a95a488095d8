/*
 * Tests the tray icon that sits beside the main window over a recording session driven by the
 * fixture's clock. Each test builds a TWindowRun and then makes its own TTrayIcon over the window
 * and its controller. The tests check the icon's state, tool tip and picture, its show and exit
 * menu entries, and how minimising hides the window according to the alarm settings. Menu entries
 * are found by object name. The clock only moves when TickUntil moves it.
 */
#include "ui/TrayIcon.h"
#include "WindowRun.h"
#include "support/RecordingFixture.h"
#include "ui/DialogTestKit.h"
#include "ui/uMain.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

class TrayIcon : public testing::Test, public TRecordingFixture {
protected:
    // Every test starts from the same fixed moment, so the recording's times and the trouble
    // checks do not depend on the real clock.
    TrayIcon() { Now = Amsterdam("2026-03-05T13:20:00Z"); }

    // Ticks the clock in quarter seconds until Utc.
    void TickUntil(TfrmMain& Main, const char* Utc) {
        const QDateTime Until = Amsterdam(Utc);
        while (Now < Until) {
            // The last step is clamped to Until, so the clock lands exactly on it. From 13:20:00
            // to 13:20:05 that is twenty ticks.
            Now = std::min(Now.addMSecs(250), Until);
            Main.Session().Tick();
        }
    }
    static QAction* Entry(TTrayIcon& Tray, const char* Name) {
        return Tray.Menu()->findChild<QAction*>(Name);
    }
};

} // namespace

TEST_F(TrayIcon, WithoutASystemTrayTheWindowHasNoTrayIcon) {
    // The rest of this test only means something where the environment offers no system tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    EXPECT_EQ(Main.findChild<TTrayIcon*>(), nullptr);
}

TEST_F(TrayIcon, StateAndToolTipFollowTheRecordingAndItsTrouble) {
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    // The window makes no tray icon here, so each test builds one itself over the window's
    // controller.
    TTrayIcon Tray(&Main, Main.Controller());
    const auto* Icon = Tray.findChild<QSystemTrayIcon*>();
    EXPECT_EQ(Tray.State(), TTrayIcon::TState::Idle);
    EXPECT_TRUE(Tray.ToolTip().startsWith("Vantor 2026\n"));
    // The icon is rendered at 16 pixels in each state so the three pictures can be compared at the
    // end.
    const QImage IdleIcon = Icon->icon().pixmap(16).toImage();

    Main.mnuStartClick();
    const TControlStatus& S = Main.Controller().Status();
    EXPECT_EQ(Tray.State(), TTrayIcon::TState::Recording);
    EXPECT_EQ(Tray.ToolTip(),
              "Vantor 2026\n" + S.FileText + "\n" + S.InfoText + "\n" + S.SourceText);
    EXPECT_EQ(Icon->toolTip(), Tray.ToolTip());
    const QImage RecordingIcon = Icon->icon().pixmap(16).toImage();

    // With the scripted server down, five seconds of ticks must be enough for the controller to
    // report trouble. Its text must then appear as the tool tip's last line.
    soundlib::SetScriptedServerUp(false);
    TickUntil(Main, "2026-03-05T13:20:05Z");
    EXPECT_EQ(Tray.State(), TTrayIcon::TState::Trouble);
    const QString TroubleText = S.TroubleText;
    EXPECT_FALSE(TroubleText.isEmpty());
    EXPECT_TRUE(Tray.ToolTip().endsWith("\n" + TroubleText)) << Tray.ToolTip().toStdString();
    const QImage TroubleIcon = Icon->icon().pixmap(16).toImage();

    soundlib::SetScriptedServerUp(true);
    // Fifteen more seconds with the server back must clear the trouble and drop its text from the
    // tool tip.
    TickUntil(Main, "2026-03-05T13:20:20Z");
    EXPECT_EQ(Tray.State(), TTrayIcon::TState::Recording);
    EXPECT_FALSE(Tray.ToolTip().contains(TroubleText));
    EXPECT_NE(IdleIcon, RecordingIcon);
    EXPECT_NE(RecordingIcon, TroubleIcon);
    EXPECT_NE(IdleIcon, TroubleIcon);
}

TEST_F(TrayIcon, ClickingOrTheMenuBringsTheWindowBack) {
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    TTrayIcon Tray(&Main, Main.Controller());
    // Emitting activated with Trigger stands for a single click on the icon. Each way must both
    // restore a minimised window and show a hidden one.
    const std::pair<const char*, std::function<void()>> Ways[] = {
        {"click",
         [&] { emit Tray.findChild<QSystemTrayIcon*>()->activated(QSystemTrayIcon::Trigger); }},
        {"Venster tonen", [&] { Entry(Tray, "mnuShow")->trigger(); }}};
    for (const auto& [Name, Bring] : Ways) {
        SCOPED_TRACE(Name);
        Main.showMinimized();
        Bring();
        EXPECT_TRUE(Main.isVisible());
        EXPECT_FALSE(Main.isMinimized());
        Main.hide();
        Bring();
        EXPECT_TRUE(Main.isVisible());
    }
    EXPECT_EQ(Entry(Tray, "mnuShow")->text(), "Venster tonen");
    EXPECT_EQ(Entry(Tray, "mnuTrayExit")->text(), "Afsluiten");
}

TEST_F(TrayIcon, MinimisingHidesTheWindowInTheTrayOnlyWhenTheSettingsSaySo) {
    // The setting is stored before the window and tray are made over it.
    for (const bool ToTray : {false, true}) {
        SCOPED_TRACE(ToTray);
        TAlarmSettings Alarm;
        Alarm.MinimizeToTray = ToTray;
        Config->SetAlarm(Alarm);
        TWindowRun Run(Clock());
        TfrmMain& Main = Run.Main;
        TTrayIcon Tray(&Main, Main.Controller());
        Main.show();
        Main.showMinimized();
        // The wait lets the minimise event reach the window before its visibility is checked.
        QTest::qWait(20);
        EXPECT_EQ(Main.isVisible(), !ToTray);
        Entry(Tray, "mnuShow")->trigger();
        EXPECT_TRUE(Main.isVisible());
        EXPECT_FALSE(Main.isMinimized());
    }
}

TEST_F(TrayIcon, QuittingFromTheTrayAsksWhileRecording) {
    TWindowRun Run(Clock());
    TfrmMain& Main = Run.Main;
    TTrayIcon Tray(&Main, Main.Controller());
    Main.mnuStartClick();
    Main.hide();
    QString Asked;
    // Answers the quit question with the "Neen" button and keeps its text, so the test can check
    // that declining leaves the window shown and the recording going.
    const auto Watch = WhenModal<QMessageBox>([&Asked](QMessageBox* Box) {
        Asked = Box->text();
        for (QAbstractButton* B : Box->buttons())
            if (B->text() == "Neen")
                B->click();
    });
    Entry(Tray, "mnuTrayExit")->trigger();
    EXPECT_EQ(Asked, "Er is een opname bezig. Toch afsluiten?");
    EXPECT_TRUE(Main.isVisible());
    EXPECT_TRUE(Main.Controller().IsRecording());

    Main.mnuStopClick();
    // The hook is still installed, so the window only disappears if no question is asked once the
    // recording has stopped.
    Entry(Tray, "mnuTrayExit")->trigger();
    EXPECT_FALSE(Main.isVisible());
}
