/*
 * Publishes the recorder's state as Prometheus metrics. The constructor registers every family on
 * FRegistry with an instance label and keeps a pointer to each series. Start checks the listen
 * address and opens an Exposer that serves the registry. After that, values change only through
 * calls: Tick samples the controller, and the event methods set the trouble, recording, format,
 * alert, archive and coverage series. RecordingStopped and RecordingStarted share
 * FStoppedThisTick, so a stop followed by a start before the next Tick is read as a file switch.
 */
#include "control/alerts/MetricsExporter.h"

#include "audio/uRecorder.h"
#include "control/accounts/ListenAddress.h"
#include "control/recording/RecordingController.h"

#include <QFileInfo>
#include <cmath>
#include <exception>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <string>
#include <vector>

namespace {

// Scrapes come from a few Prometheus servers, which send their request as soon as they are
// connected. A client that sends nothing holds a request thread until the time-out: enough
// threads that idle clients leave one free, and a time-out short enough that even more of them
// give their threads back within a second.
constexpr int RequestThreads = 64;
// Example: with 64 threads and 800 ms, a client that never sends its request frees its thread
// within 0.8 s.
constexpr int RequestTimeoutMs = 800;

double DbFs(float Level) {
    // Levels at or below 0.00001 become -100, the same as 20·log10(0.00001). This also keeps log10
    // away from zero and negative input. A level of 1.0 gives 0.
    return Level > 0.00001f ? 20.0 * std::log10(static_cast<double>(Level)) : -100.0;
}

} // namespace

TMetricsExporter::TMetricsExporter(const TRecordingController& Controller, const QString& Instance)
    : FController(Controller), FRegistry(std::make_shared<prometheus::Registry>()) {
    // Every series carries this one instance label, so the series of different instances stay
    // apart on one server.
    const prometheus::Labels Labels{{"instance", Instance.toStdString()}};
    using prometheus::BuildCounter;
    using prometheus::BuildGauge;
    const auto Gauge = [&](const char* Name,
                           const char* Help) -> prometheus::Family<prometheus::Gauge>& {
        return BuildGauge().Name(Name).Help(Help).Labels(Labels).Register(*FRegistry);
    };
    const auto Counter = [&](const char* Name,
                             const char* Help) -> prometheus::Family<prometheus::Counter>& {
        return BuildCounter().Name(Name).Help(Help).Labels(Labels).Register(*FRegistry);
    };
    FRecording = &Gauge("vantor_recording", "1 while a recording runs").Add({});
    auto& Formats = Gauge("vantor_recording_format",
                          "1 for the format of the running recording, 0 for the others");
    for (const char* Name : FormatNames) {
        const std::string Format = QString::fromLatin1(Name).toLower().toStdString();
        // Keys are lower-case format names, the form RecordingStarted compares against the
        // lower-cased file extension.
        FFormats[QString::fromStdString(Format)] = &Formats.Add({{"format", Format}});
    }
    FSecondsRecorded = &Counter("vantor_recorded_seconds_total", "Seconds spent recording").Add({});
    FRecordingsStarted = &Counter("vantor_recordings_started_total", "Recordings started").Add({});
    auto& Active = Gauge("vantor_trouble_active", "1 while trouble of the kind lasts");
    auto& Episodes = Counter("vantor_trouble_episodes_total", "Troubles of the kind that began");
    for (const TTroubleKindNames& Names : TroubleKinds) {
        // The arrays are indexed by the kind's enum value, the same index TroubleBegan and
        // TroubleEnded use.
        const auto K = static_cast<size_t>(Names.Kind);
        const std::string Kind(Names.Code);
        FTroubleActive[K] = &Active.Add({{"kind", Kind}});
        FTroubleEpisodes[K] = &Episodes.Add({{"kind", Kind}});
    }
    FFreeBytes = &Gauge("vantor_free_bytes", "Free bytes on the recording volume").Add({});
    auto& Peak = Gauge("vantor_peak_dbfs", "Peak level of the last block, -100 for silence");
    FPeakLeft = &Peak.Add({{"channel", "left"}});
    FPeakRight = &Peak.Add({{"channel", "right"}});
    // Both channels read as silence until the first Tick sets a level.
    FPeakLeft->Set(-100);
    FPeakRight->Set(-100);
    FDroppedSeconds = &Counter("vantor_dropped_audio_seconds_total",
                               "Seconds of audio the capture had to drop (a stalled disk)")
                           .Add({});
    FSwitchGap = &Gauge("vantor_hour_switch_gap_samples",
                        "Audio frames lost between the last two files of a switch")
                      .Add({});
    FAlertFailures =
        &Counter("vantor_alert_command_failures_total", "Runs of the alert command that failed")
             .Add({});
    FArchivePending =
        &Gauge("vantor_archive_pending", "Sealed recordings the archive command has not copied yet")
             .Add({});
    FArchiveFailures =
        &Counter("vantor_archive_failures_total", "Tries of the archive command that failed")
             .Add({});
    FMissingSeconds = &Counter("vantor_missing_seconds_total",
                               "Seconds of scheduled hours that no recording holds, counted as "
                               "each hour ends")
                           .Add({});
}

TMetricsExporter::~TMetricsExporter() = default;

QString TMetricsExporter::Start(const QString& Listen) {
    QString Error;
    const std::optional<std::string> Address = ListenAddress(MetricsListenSetting, Listen, Error);
    if (!Address)
        return Error;
    try {
        // civetweb options given as name and value pairs. A failure to listen arrives as an
        // exception and is caught below.
        FExposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", *Address, "num_threads", std::to_string(RequestThreads),
            "request_timeout_ms", std::to_string(RequestTimeoutMs)});
        FExposer->RegisterCollectable(FRegistry);
    } catch (const std::exception& E) {
        // No exposer is kept after a failure, and recording continues without metrics. The
        // returned text says why. An empty return means the metrics are served.
        FExposer.reset();
        return QStringLiteral("Kan de metrics niet aanbieden op %1 (%2); is het adres al in "
                              "gebruik? Er wordt zonder metrics verder opgenomen.")
            .arg(QString::fromStdString(*Address), QString::fromUtf8(E.what()));
    }
    return {};
}

void TMetricsExporter::Tick() {
    // The first Tick only starts the timer and counts 0 ms. Each later Tick counts the
    // milliseconds since the previous one. For example, 1000 ms adds 1.0 recorded second while a
    // recording runs.
    const qint64 Elapsed = FSinceTick.isValid() ? FSinceTick.restart() : 0;
    if (!FSinceTick.isValid())
        FSinceTick.start();
    const TRecorder* Recorder = FController.Recorder();
    const bool Recording = FController.IsRecording();
    if (Recording)
        FSecondsRecorded->Increment(static_cast<double>(Elapsed) / 1000.0);
    float L = 0, R = 0;
    FController.GetLevels(L, R);
    FPeakLeft->Set(DbFs(L));
    FPeakRight->Set(DbFs(R));
    // A negative value means the free space is not known, and the gauge keeps its last value.
    if (FController.LastFreeBytes() >= 0)
        FFreeBytes->Set(static_cast<double>(FController.LastFreeBytes()));
    if (Recorder && Recording) {
        // DroppedSeconds is the recorder's running total, and only its growth since the last Tick
        // is added. For example, 2.5 then 3.0 adds 0.5. A smaller total adds nothing but becomes
        // the new base. RecordingStarted resets the base to 0.
        const double Dropped = Recorder->DroppedSeconds();
        if (Dropped > FDroppedSoFar)
            FDroppedSeconds->Increment(Dropped - FDroppedSoFar);
        FDroppedSoFar = Dropped;
    }
    // Cleared at every Tick, so only a start within the same interval as a stop counts as a
    // switch.
    FStoppedThisTick = false;
}

void TMetricsExporter::TroubleBegan(const TTrouble& Trouble) {
    const auto K = static_cast<size_t>(Trouble.Kind);
    FTroubleActive[K]->Set(1);
    FTroubleEpisodes[K]->Increment();
}

void TMetricsExporter::TroubleEnded(const TTrouble& Trouble) {
    FTroubleActive[static_cast<size_t>(Trouble.Kind)]->Set(0);
}

void TMetricsExporter::RecordingStarted(const QString& FilePath) {
    FRecording->Set(1);
    FRecordingsStarted->Increment();
    FDroppedSoFar = 0;
    // The file is named with its format's extension.
    const QString Format = QFileInfo(FilePath).suffix().toLower();
    // Exactly the gauge whose name matches the extension reads 1. An unknown extension leaves
    // every format at 0.
    for (const auto& [Name, Gauge] : FFormats)
        Gauge->Set(Name == Format ? 1 : 0);
    // The gap is read only when a stop came earlier in this interval, that is, when this start
    // follows a switch.
    if (const TRecorder* Recorder = FController.Recorder(); Recorder && FStoppedThisTick)
        FSwitchGap->Set(static_cast<double>(Recorder->GapFrames()));
}

void TMetricsExporter::RecordingStopped() {
    FStoppedThisTick = true;
    FRecording->Set(0);
    for (const auto& [Name, Gauge] : FFormats)
        Gauge->Set(0);
}

void TMetricsExporter::AlertCommandEnded(bool Failed) {
    if (Failed)
        FAlertFailures->Increment();
}

void TMetricsExporter::ArchiveRunEnded(bool Failed) {
    if (Failed)
        FArchiveFailures->Increment();
}

void TMetricsExporter::ArchivePending(int Pending) {
    FArchivePending->Set(Pending);
}

void TMetricsExporter::HourAccounted(const TCoverageHour& Hour) {
    // Unscheduled and complete hours add nothing. The unrounded missing seconds are added, not the
    // tenths the hour's trouble text shows.
    if (Hour.Scheduled && Hour.MissingSeconds > 0)
        FMissingSeconds->Increment(Hour.MissingSeconds);
}
