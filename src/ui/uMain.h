#pragma once

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QPainter;
class QTimer;
class TRecordingController;
class TRecordingSession;

// The program's main window: date, time, the two level meters, the running recording, the
// free disk space and the menus. It observes the recording session that the program's entry
// point owns (with the database and the recording controller), draws what the controller
// reports and forwards the operator's commands; the session's start and end are its owner's.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window over Session (FormCreate), before or after the session's start.
    explicit TfrmMain(TRecordingSession& Session, QWidget* Parent = nullptr);

    TRecordingController& Controller();
    TRecordingSession& Session() { return FSession; }
    // What the session's start reported, each in an error box once the window is there; none
    // after the session ended meanwhile.
    void ShowStartErrors(const QStringList& Errors);
    // Whether the window may close: asks "Er is een opname bezig. Toch afsluiten?" while a
    // recording runs ("Neen" is the default answer).
    bool FormCloseQuery();

    float MeterL() const { return FMeterL; }
    float MeterR() const { return FMeterR; }

public slots:
    void mnuStartClick();
    void mnuStopClick();
    void mnuLogClick();
    void mnuEventsClick();
    void mnuExitClick();
    void mnuPresetsClick();
    void mnuScheduleClick();
    void mnuDeviceClick();
    void mnuSettingsClick();
    void mnuAboutClick();
    void TimerVUTimer();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void BuildLayout();
    void BuildMenu();
    void FormCreate();
    void pbMetersPaint(QPainter& Canvas);
    void ShowStatusLines();
    void ShowRecordingState();
    void ShowClock();
    void ShowTrouble();

    TRecordingSession& FSession;
    float FMeterL = 0.0f;
    float FMeterR = 0.0f;

    QWidget* pnlTop = nullptr;
    QWidget* pnlStatus = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblTime = nullptr;
    QWidget* pbMeters = nullptr;
    QLabel* lblLogo = nullptr;
    QLabel* lblFormat = nullptr;
    QLabel* lblFile = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblSource = nullptr;
    QLabel* lblFree = nullptr;
    // In the status bar: what keeps the recording from being kept, while it lasts.
    QLabel* lblTrouble = nullptr;
    QAction* mnuStart = nullptr;
    QAction* mnuStop = nullptr;
    QTimer* TimerVU = nullptr;
};
