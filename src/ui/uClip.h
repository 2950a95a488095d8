#pragma once

#include "control/evidence/Clip.h"
#include "data/uData.h"

#include <QDateTime>
#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// "Fragment opslaan": saves the audio of a span of clock time, from Van to Tot, as a file of
// the chosen format with its manifest beside it. The plan is read from the log on the
// user-interface thread; the writing runs on a thread of its own and reports its progress
// back, so the window stays responsive. "Annuleren" stops the writing and removes what was
// written, or closes the window when nothing is being written. Errors show in the window.
class TfrmClip : public QDialog {
    Q_OBJECT
public:
    // Van starts at From, Tot a minute later but not after Until (when valid).
    TfrmClip(TLogData* Data, const QDateTime& From, const QDateTime& Until,
             QWidget* Parent = nullptr);
    ~TfrmClip() override;

    // The file to write: the chooser's answer, or set directly.
    void SetTarget(const QString& Path);
    void btnBrowseClick();
    // Plans the clip and starts writing it.
    void btnStartClick();
    // Cancels the writing, or closes the window when nothing is written.
    void btnCancelClick();
    bool IsWriting() const { return FWorker != nullptr; }
    // Escape and the close button: stops the writing (its file goes), then closes.
    void reject() override;

signals:
    // The writing ended: Ok when the clip and its manifest are complete.
    void WritingEnded(bool Ok);

private:
    void cmbFormatChange();
    // Takes up the end of the writing on the user-interface thread.
    void EndWriting(const QString& Error, const QString& Target);
    void ShowStatus(const QString& Text, bool Error);
    // Waits for the writing thread, after asking it to stop.
    void StopWriting();

    TLogData* FData;
    std::atomic<bool> FCancel{false};
    std::unique_ptr<std::thread> FWorker;
    QLabel* lblFrom;
    QDateTimeEdit* dteFrom;
    QLabel* lblTo;
    QDateTimeEdit* dteTo;
    QLabel* lblFormat;
    QComboBox* cmbFormat;
    QLabel* lblFile;
    QLineEdit* edtFile;
    QPushButton* btnBrowse;
    QProgressBar* prgClip;
    QLabel* lblStatus;
    QPushButton* btnStart;
    QPushButton* btnCancel;
};
