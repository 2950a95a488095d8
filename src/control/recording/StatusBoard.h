#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>

// How much the information line's text weighs. The controller owns the status lines; others
// (the retention rules, the events journal, the alert command, the start-up repair) hand it
// notices. A notice never replaces trouble: a lost capture and its retry, a failed start, a
// failing write, a full volume or a log that falls behind stay up until the controller's next
// state line (a recording that runs again, the next hour) replaces them.
enum class TInfoWeight { Notice, Trouble };

// What the main window (or the windowless mode) shows of the controller.
struct TControlStatus {
    // The three status lines: file, information, source.
    QString FileText;
    QString InfoText;
    QString SourceText;
    TInfoWeight InfoWeight = TInfoWeight::Notice;
    // The format label: "Geen opname" or the running preset's name.
    QString FormatText;
    bool StartEnabled = true;
    bool StopEnabled = false;
    // Date, time and free space as the clock tick formats them.
    QString DateText;
    QString TimeText;
    QString FreeText;
    // The free space is below what one more hour of recording needs: drawn as a warning.
    bool FreeSpaceLow = false;
    // What keeps the wanted recording from being kept, once that has lasted more than one
    // tick (the capture died, or the file writes fail), or, from the first tick on and while
    // that recording runs, the audio it lost; empty while recording works.
    QString TroubleText;
};

// The status the views draw, and the one place that changes it: each change is told by the
// signal of its part, and only when something changed where a view would redraw every tick.
// Runs on the thread of the event loop.
class TStatusBoard : public QObject {
    Q_OBJECT
public:
    TStatusBoard();

    const TControlStatus& Status() const { return FStatus; }

    // The three status lines at once; InfoText weighs as Weight.
    void SetLines(const QString& FileText, const QString& InfoText, const QString& SourceText,
                  TInfoWeight Weight = TInfoWeight::Notice);
    // Another information line under the same file and source lines.
    void SetInfo(const QString& InfoText, TInfoWeight Weight = TInfoWeight::Notice);
    // A notice in the information line, unless trouble stands there.
    void ShowInfo(const QString& Text);
    // The format label and the enabling of start and stop: PresetName runs, or (empty) nothing.
    void ShowRecording(const QString& PresetName);
    // The date, the time and the free space of one tick.
    void ShowClock(const QDateTime& Moment, int64_t FreeBytes);
    void ShowTrouble(const QString& Text);
    void ShowFreeSpaceLow(bool Low);
    // Why the running file's writes fail, as trouble; each reason once, so that a notice that
    // came after it is not pushed away again at every tick.
    void ShowWriteError(const QString& Error);
    // The running file is another one: a reason of its writes is new again.
    void ForgetWriteError() { FShownWriteError.clear(); }
    // The log writes the database refuses (Error; empty: none any more), kept and tried again
    // every RetrySeconds: trouble while they wait, a notice once they were all written.
    void ShowLogBehind(const QString& Error, int RetrySeconds);

signals:
    // The three status lines changed.
    void StatusLinesChanged();
    // The format label or the enabling of start and stop changed.
    void RecordingStateChanged();
    // Date, time and free space were refreshed (every tick).
    void ClockChanged();
    // The trouble text or the low free space flag changed.
    void TroubleChanged();

private:
    TControlStatus FStatus;
    QString FShownWriteError;
    QString FShownLogError;
};
