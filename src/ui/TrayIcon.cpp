/*
 * Keeps a tray icon in step with the recording controller. Status changes, recording changes, and
 * the start and end of each trouble all end in ShowStatus, which takes the dot from State and the
 * text from ToolTip. Troubles are held per kind in FTroubles, so the dot stays red until every
 * kind that began has ended. Show must be called before the icon appears.
 */
#include "ui/TrayIcon.h"

#include "base/ErrorReport.h"
#include "base/uConfig.h"
#include "control/recording/RecordingController.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

// A dot of Color on a transparent square, for every size the tray asks.
QIcon DotIcon(const QColor& Color) {
    // Drawn once at 64 by 64; QIcon scales it to the tray's size. The circle spans 6 to 58, which
    // leaves room for the 4-pixel outline in the fill colour darkened by darker(160).
    QPixmap Picture(64, 64);
    Picture.fill(Qt::transparent);
    QPainter Canvas(&Picture);
    Canvas.setRenderHint(QPainter::Antialiasing);
    Canvas.setPen(QPen(Color.darker(160), 4));
    Canvas.setBrush(Color);
    Canvas.drawEllipse(QRectF(6, 6, 52, 52));
    return QIcon(Picture);
}

QIcon StateIcon(TTrayIcon::TState State) {
    switch (State) {
    case TTrayIcon::TState::Recording:
        return DotIcon(QColor(60, 176, 67));
    case TTrayIcon::TState::Trouble:
        return DotIcon(QColor(255, 90, 74));
    // Idle, and any value outside the three, falls through to the grey dot.
    case TTrayIcon::TState::Idle:
        break;
    }
    return DotIcon(QColor(138, 138, 138));
}

} // namespace

TTrayIcon::TTrayIcon(QWidget* Window, TRecordingController& Controller)
    : QObject(Window), FWindow(Window), FController(Controller) {
    mnuTray = new QMenu(Window);
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    QAction* mnuShow = mnuTray->addAction(QStringLiteral("Venster tonen"));
    mnuShow->setObjectName(QStringLiteral("mnuShow"));
    mnuTray->addSeparator();
    QAction* mnuExit = mnuTray->addAction(QStringLiteral("Afsluiten"));
    mnuExit->setObjectName(QStringLiteral("mnuTrayExit"));
    connect(mnuShow, &QAction::triggered, this, &TTrayIcon::mnuShowClick);
    connect(mnuExit, &QAction::triggered, this, &TTrayIcon::mnuExitClick);

    FIcon = new QSystemTrayIcon(this);
    FIcon->setObjectName(QStringLiteral("TrayIcon"));
    FIcon->setContextMenu(mnuTray);
    // Trigger is a single click; the right-click menu is left to setContextMenu.
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason R) {
        if (R == QSystemTrayIcon::Trigger || R == QSystemTrayIcon::DoubleClick)
            mnuShowClick();
    });

    connect(&Controller, &TRecordingController::StatusLinesChanged, this, &TTrayIcon::ShowStatus);
    connect(&Controller, &TRecordingController::RecordingStateChanged, this,
            &TTrayIcon::ShowStatus);
    connect(&Controller, &TRecordingController::TroubleBegan, this, [this](const TTrouble& T) {
        // Keyed by kind: a repeated begin replaces that kind's text, and an end for a kind not
        // held erases nothing.
        FTroubles[T.Kind] = T.Text;
        ShowStatus();
    });
    connect(&Controller, &TRecordingController::TroubleEnded, this, [this](const TTrouble& T) {
        FTroubles.erase(T.Kind);
        ShowStatus();
    });
    FWindow->installEventFilter(this);
    // The icon gets its dot and tooltip before Show makes it visible.
    ShowStatus();
}

void TTrayIcon::Show() {
    FIcon->show();
}

TTrayIcon::TState TTrayIcon::State() const {
    // A trouble outranks recording, so the dot is red even while a recording runs.
    if (!FTroubles.empty())
        return TState::Trouble;
    return FController.IsRecording() ? TState::Recording : TState::Idle;
}

QString TTrayIcon::ToolTip() const {
    const TControlStatus& S = FController.Status();
    QStringList Lines{AppTitle};
    for (const QString& Line : {S.FileText, S.InfoText, S.SourceText})
        if (!Line.isEmpty())
            Lines << Line;
    // Trouble texts follow the map's order of kinds, not the order in which they began.
    for (const auto& [Kind, Text] : FTroubles)
        Lines << Text;
    return Lines.join(u'\n');
}

void TTrayIcon::ShowStatus() {
    FIcon->setIcon(StateIcon(State()));
    FIcon->setToolTip(ToolTip());
}

void TTrayIcon::mnuShowClick() {
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}

void TTrayIcon::mnuExitClick() {
    mnuShowClick();
    FWindow->close();
}

bool TTrayIcon::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWindow && Event->type() == QEvent::WindowStateChange &&
        FWindow->isMinimized() && Config->Alarm().MinimizeToTray)
        // Hidden once the window system has finished minimising it.
        QTimer::singleShot(0, FWindow, [this] {
            // Checked again, because the window may have been restored before this deferred call
            // runs.
            if (FWindow->isMinimized())
                FWindow->hide();
        });
    // The event is passed on and never consumed.
    return QObject::eventFilter(Watched, Event);
}
