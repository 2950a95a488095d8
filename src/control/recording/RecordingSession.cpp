#include "control/recording/RecordingSession.h"

#include "audio/uRecorder.h"
#include "base/SystemReason.h"
#include "base/uConfig.h"
#include "control/recording/StatusText.h"
#include "data/uData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Why recordings cannot be made in Root (created when missing); empty when they can.
QString RecordingsFolderProblem(const QString& Root) {
    const QByteArray Path = QFile::encodeName(Root);
    std::error_code Made;
    std::filesystem::create_directories(Path.toStdString(), Made);
    if (Made)
        return QStringLiteral("De opnamemap %1 kan niet worden gemaakt: %2")
            .arg(Root, SystemReasonText(Made.value()));
    if (::access(Path.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("In de opnamemap %1 kan niet worden geschreven: %2")
            .arg(Root, SystemReasonText(errno));
    return {};
}

} // namespace

bool SameDatabase(const QString& A, const QString& B) {
    if (A == B)
        return true;
    const QFileInfo InfoA(A);
    const QFileInfo InfoB(B);
    return InfoA.exists() && InfoB.exists() &&
           InfoA.canonicalFilePath() == InfoB.canonicalFilePath();
}

QString TRecordingSession::OpenDatabase() {
    FData.reset();
    try {
        FData = std::make_unique<TLogData>(FSettings.DatabasePath());
    } catch (const std::exception& E) {
        return QString::fromUtf8(E.what());
    }
    return {};
}

TRecordingSession::TRecordingSession(TConfig& Settings, TClock Clock, TFreeSpaceProbe Probe,
                                     std::chrono::milliseconds AlertTimeLimit)
    : FSettings(Settings), FController(Settings, FData, Clock, Probe), FJournal(FData, Clock),
      FAlertCommand(AlertTimeLimit), FRetention(Settings, FData, Clock, std::move(Probe)),
      FArchiver(Settings, FData, Clock),
      // The instance is the name of the data folder: one per input on a machine.
      FMetrics(FController, QFileInfo(Settings.IniPath()).absoluteDir().dirName()),
      FFolderLock(QFileInfo(Settings.IniPath()).absolutePath()) {
    FTick.setInterval(TickMilliseconds);
    connect(&FTick, &QTimer::timeout, this, &TRecordingSession::Tick);
    connect(&FRetention, &TRetentionScheduler::RunEnded, &FController,
            &TRecordingController::ShowInfo);
    connect(&FController, &TRecordingController::TroubleBegan, this,
            [this](const TTrouble& T) { Alert(T, true); });
    connect(&FController, &TRecordingController::TroubleEnded, this,
            [this](const TTrouble& T) { Alert(T, false); });
    connect(&FController, &TRecordingController::Repaired, &FJournal, &TEventJournal::Repaired);
    connect(&FController, &TRecordingController::ClockStepped, &FJournal,
            &TEventJournal::ClockStepped);
    connect(&FController, &TRecordingController::HourAccounted, &FMetrics,
            &TMetricsExporter::HourAccounted);
    connect(&FAlertCommand, &TAlertCommand::RunEnded, &FJournal,
            [this](const QString& Text) { FJournal.CommandRan(Text); });
    // A command that fails, or an events log that cannot be written, is told once in the
    // information line; recording goes on.
    connect(&FAlertCommand, &TAlertCommand::FailureToReport, &FController,
            &TRecordingController::ShowInfo);
    connect(&FJournal, &TEventJournal::WriteFailed, &FController, &TRecordingController::ShowInfo);
    connect(&FController, &TRecordingController::TroubleBegan, &FMetrics,
            &TMetricsExporter::TroubleBegan);
    connect(&FController, &TRecordingController::TroubleEnded, &FMetrics,
            &TMetricsExporter::TroubleEnded);
    connect(&FController, &TRecordingController::RecordingStarted, &FMetrics,
            [this](const TRecordingEvent& Recording) {
                FMetrics.RecordingStarted(Recording.FilePath);
            });
    connect(&FController, &TRecordingController::RecordingStopped, &FMetrics,
            &TMetricsExporter::RecordingStopped);
    connect(&FAlertCommand, &TAlertCommand::RunEnded, &FMetrics,
            [this](const QString&, bool Failed) { FMetrics.AlertCommandEnded(Failed); });
    // Copies elsewhere: every try goes into the events log and the metrics, a first failure into
    // the information line, and a lasting one becomes trouble on the controller's tick.
    connect(&FArchiver, &TArchiver::RunEnded, &FJournal, &TEventJournal::ArchiveRan);
    connect(
        &FArchiver, &TArchiver::RunEnded, &FMetrics,
        [this](const QString&, const QString&, bool Failed) { FMetrics.ArchiveRunEnded(Failed); });
    connect(&FArchiver, &TArchiver::PendingChanged, &FMetrics, &TMetricsExporter::ArchivePending);
    connect(&FArchiver, &TArchiver::FailureToReport, &FController, &TRecordingController::ShowInfo);
    connect(&FArchiver, &TArchiver::FailureChanged, &FController,
            &TRecordingController::SetArchiveFailure);
    // A stopped file is complete; its row is in the database in use at the stop.
    connect(&FController, &TRecordingController::RecordingStopped, &FSealer,
            [this](const TRecordingEvent& Recording) {
                if (FData)
                    FSealer.Seal(FSettings.DatabasePath(), Recording.FilePath);
            });
    connect(&FSealer, &TSealer::SealFailed, &FJournal, &TEventJournal::SealFailed);
    connect(&FSealer, &TSealer::SealFailed, &FController, &TRecordingController::ShowInfo);
    // A new seal is a recording the archive command can copy.
    connect(&FSealer, &TSealer::Sealed, &FArchiver, &TArchiver::Wake);
}

void TRecordingSession::SealLeftOvers(const QVector<TUnfinishedRecording>& Unfinished) {
    const std::optional<TSealRow> Last = FData->LastSeal();
    int32_t Above = Last ? Last->RecordingId : std::numeric_limits<int32_t>::max();
    for (const TUnfinishedRecording& Row : Unfinished)
        Above = std::min(Above, Row.Id - 1);
    for (const TRecordingFile& File : FData->UnsealedCompleteRecordings(Above))
        FSealer.Seal(FSettings.DatabasePath(), File.Path);
}

void TRecordingSession::Tick() {
    FController.TimerClockTimer();
    // The copy that records in this folder keeps its disk from filling.
    if (!FController.RecordsNothing())
        FRetention.Tick(RunningFile());
    FMetrics.Tick();
    emit Ticked();
}

bool TRecordingSession::CanRecord() const {
    return !FController.RecordsNothing() && FData && FRecordingsFolderUsable;
}

QString TRecordingSession::RunningFile() const {
    const TRecorder* Recorder = FController.Recorder();
    return FController.IsRecording() && Recorder ? Recorder->CurrentPath() : QString();
}

void TRecordingSession::Alert(const TTrouble& Trouble, bool Began) {
    if (Began)
        FJournal.TroubleBegan(Trouble);
    else
        FJournal.TroubleEnded(Trouble);
    FAlertCommand.Run(FSettings.Alarm().Command, Trouble, Began);
}

TRecordingSession::~TRecordingSession() {
    try {
        Shutdown();
    } catch (const std::exception&) {
        // Nobody is left to tell: the length stays 0 and the next start repairs it.
    }
}

QStringList TRecordingSession::Start() {
    QStringList Errors;
    if (!FFolderLock.TryLock()) {
        FController.RecordNothing(ControlText::OtherCopyRecords);
        Errors << ControlText::OtherCopyRecords;
    }
    // Without a database the run goes on: it records nothing by schedule and logs nothing,
    // and the status lines say so.
    if (const QString Error = OpenDatabase(); !Error.isEmpty())
        Errors << Error;
    const QString FolderError = RecordingsFolderProblem(FSettings.RootFolder());
    FRecordingsFolderUsable = FolderError.isEmpty();
    if (!FRecordingsFolderUsable)
        Errors << FolderError;
    FRunning = true;
    // The copy that records in this folder seals its files; what the start-up repairs is read
    // before it does.
    const bool Seals = FData && !FController.RecordsNothing();
    QVector<TUnfinishedRecording> Unfinished;
    try {
        if (Seals)
            Unfinished = FData->UnfinishedRecordings();
        FController.Startup();
    } catch (const std::exception& E) {
        Errors << QString::fromUtf8(E.what());
    }
    try {
        if (Seals)
            SealLeftOvers(Unfinished);
    } catch (const EDatabaseError& E) {
        Errors << QString::fromUtf8(E.what());
    }
    // The copy that records in this folder keeps its disk from filling, copies its recordings
    // elsewhere and serves its metrics.
    if (!FController.RecordsNothing()) {
        FRetention.Tick(RunningFile());
        FArchiver.Wake();
        if (!FSettings.MetricsListen().isEmpty())
            if (const QString Error = FMetrics.Start(FSettings.MetricsListen()); !Error.isEmpty())
                Errors << Error;
    }
    FTick.start();
    return Errors;
}

void TRecordingSession::Shutdown() {
    if (!FRunning)
        return;
    FRunning = false;
    FTick.stop();
    // The recording is finished first; a retention run stops after the file it is at.
    FRetention.RequestStop();
    std::exception_ptr Error;
    try {
        FController.Shutdown();
    } catch (...) {
        Error = std::current_exception();
    }
    // The seal of the file just completed, and of any still waiting, before the rest stops.
    FSealer.Finish();
    FArchiver.Stop();
    FRetention.Finish();
    FData.reset();
    if (Error)
        std::rethrow_exception(Error);
}

void TRecordingSession::ChangeDevice(const TDeviceChoice& Device) {
    const TDeviceChoice Previous = ChosenDevice(FSettings);
    const auto Put = [this](const TDeviceChoice& Choice) {
        FSettings.SetRecordDevice(Choice.Number);
        FSettings.SetRecordDeviceName(Choice.Name);
        FController.CheckDevice();
    };
    // A running recording moves to the chosen device at once: it is stopped and logged, and
    // the same preset starts again on the reopened device.
    FController.RestartRecording({[Put, Device] { Put(Device); }, [this] { FSettings.Save(); },
                                  [Put, Previous] { Put(Previous); }});
}

TRunSettings TRecordingSession::Settings() const {
    return {FSettings.RootFolder(), FSettings.DatabasePath(), FSettings.AutoRecord(),
            FSettings.Alarm(),      FSettings.Retention(),    FSettings.ArchiveCommand()};
}

bool TRecordingSession::ApplySettings(const TRunSettings& New, const TConfirmSettings& Confirm) {
    // The new database is opened before anything changes, so a file that cannot be opened
    // leaves the database in use, the settings and the settings file as they were.
    std::unique_ptr<TLogData> NewData;
    if (!FData || !SameDatabase(New.DatabasePath, FSettings.DatabasePath()))
        NewData = std::make_unique<TLogData>(New.DatabasePath);
    if (Confirm && !Confirm(NewData ? *NewData : *FData))
        return false;
    const TRunSettings Old = Settings();
    const auto Put = [this](const TRunSettings& Values) {
        FSettings.SetRootFolder(Values.RootFolder);
        FSettings.SetDatabasePath(Values.DatabasePath);
        FSettings.SetAutoRecord(Values.AutoRecord);
        FSettings.SetAlarm(Values.Alarm);
        FSettings.SetRetention(Values.Retention);
        FSettings.SetArchiveCommand(Values.ArchiveCommand);
    };
    // The database in use stays open until the settings file names the new one.
    std::unique_ptr<TLogData> Previous;
    bool Switched = false;
    const TSettingsChange Change{[&] {
                                     Put(New);
                                     if (NewData) {
                                         Previous = std::exchange(FData, std::move(NewData));
                                         Switched = true;
                                     }
                                 },
                                 [this] { FSettings.Save(); },
                                 [&] {
                                     Put(Old);
                                     if (Switched) {
                                         FData = std::move(Previous);
                                         Switched = false;
                                     }
                                 }};
    // A recording running while the database changes is logged in the old one and goes on,
    // under a new row, in the new one.
    if (NewData)
        FController.RestartRecording(Change);
    else
        RunSettingsChange(Change);
    // Another command or another database: the work is looked at again.
    if (FRunning && !FController.RecordsNothing())
        FArchiver.Wake();
    return true;
}
