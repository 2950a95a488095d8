/*
 * Holds the one TControlStatus the views draw and changes it part by part, each setter emitting
 * the signal of its part. SetInfo and ShowInfo go through SetLines and keep the file and source
 * lines; ShowInfo leaves trouble standing. The trouble, free-space, write-error and log-error
 * setters compare with what is shown and stay silent when nothing changed, so a caller on every
 * tick causes no redraws.
 */
#include "control/recording/StatusBoard.h"

#include "base/RegionalText.h"
#include "control/recording/StatusText.h"

TStatusBoard::TStatusBoard() {
    // Before any recording the format label shows the no-recording text, as ShowRecording does for
    // an empty name.
    FStatus.FormatText = ControlText::NoRecording;
}

void TStatusBoard::SetLines(const QString& FileText, const QString& InfoText,
                            const QString& SourceText, TInfoWeight Weight) {
    FStatus.FileText = FileText;
    FStatus.InfoText = InfoText;
    FStatus.SourceText = SourceText;
    FStatus.InfoWeight = Weight;
    emit StatusLinesChanged();
}

void TStatusBoard::SetInfo(const QString& InfoText, TInfoWeight Weight) {
    SetLines(FStatus.FileText, InfoText, FStatus.SourceText, Weight);
}

void TStatusBoard::ShowInfo(const QString& Text) {
    if (FStatus.InfoWeight != TInfoWeight::Trouble)
        SetInfo(Text);
}

void TStatusBoard::ShowRecording(const QString& PresetName) {
    const bool Recording = !PresetName.isEmpty();
    FStatus.FormatText = Recording ? PresetName : ControlText::NoRecording;
    FStatus.StartEnabled = !Recording;
    FStatus.StopEnabled = Recording;
    emit RecordingStateChanged();
}

void TStatusBoard::ShowClock(const QDateTime& Moment, int64_t FreeBytes) {
    const QDateTime Local = Moment.toLocalTime();
    FStatus.DateText = DateDisplayText(Local.date());
    FStatus.TimeText = TimeDisplayText(Local.time());
    FStatus.FreeText = ControlText::FreeSpace(FreeBytes);
    emit ClockChanged();
}

void TStatusBoard::ShowTrouble(const QString& Text) {
    if (Text == FStatus.TroubleText)
        return;
    FStatus.TroubleText = Text;
    emit TroubleChanged();
}

void TStatusBoard::ShowFreeSpaceLow(bool Low) {
    if (Low == FStatus.FreeSpaceLow)
        return;
    FStatus.FreeSpaceLow = Low;
    emit TroubleChanged();
}

void TStatusBoard::ShowWriteError(const QString& Error) {
    // An empty reason does nothing, and a repeated one would push away a notice shown since it.
    if (Error.isEmpty() || Error == FShownWriteError)
        return;
    FShownWriteError = Error;
    SetInfo(Error, TInfoWeight::Trouble);
}

void TStatusBoard::ShowLogBehind(const QString& Error, int RetrySeconds) {
    if (Error == FShownLogError)
        return;
    // Whether the line still shows the behind text of the last error; the caught-up notice then
    // replaces that trouble outright, otherwise it goes through ShowInfo and yields to other
    // trouble.
    const bool Shown = FStatus.InfoText == ControlText::LogBehind(FShownLogError, RetrySeconds);
    if (!Error.isEmpty())
        SetInfo(ControlText::LogBehind(Error, RetrySeconds), TInfoWeight::Trouble);
    else if (Shown)
        SetInfo(ControlText::LogCaughtUp);
    else
        ShowInfo(ControlText::LogCaughtUp);
    FShownLogError = Error;
}
