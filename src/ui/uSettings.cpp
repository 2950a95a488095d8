/*
 * Shows the session's run settings for editing and, on OK, checks them and hands them back to the
 * session. The constructor copies the session's settings into FCurrent, and FormCreate fills the
 * fields from that copy. btnOKClick reads the fields through ReadSilenceValues,
 * ReadRetentionValues and ReadArchiveCommand, stopping at the first field that Refuse rejects. It
 * then passes the new settings to the session's ApplySettings with ConfirmDeletions as a callback,
 * which previews what the new retention rules would delete and asks before going on. FCurrent
 * stays as it was, so comparisons and browsing refer to the settings in use when the dialog
 * opened.
 */
#include "ui/uSettings.h"

#include "base/RegionalText.h"
#include "base/uConfig.h"
#include "control/alerts/CommandLine.h"
#include "control/recording/FreeSpacePolicy.h"
#include "control/recording/StatusText.h"
#include "control/retention/Retention.h"
#include "data/uData.h"
#include "ui/FormControls.h"
#include "ui/MessageBoxes.h"
#include "ui/UiFont.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <optional>

namespace {

// Every edit field is 23 pixels high; only its position and width vary.
QLineEdit* NewEdit(QWidget* Parent, const char* Name, int X, int Y, int Width) {
    auto* Edit = new QLineEdit(Parent);
    Edit->setObjectName(QLatin1String(Name));
    Edit->setGeometry(X, Y, Width, 23);
    return Edit;
}

// Builds the confirmation text, with singular forms when exactly one recording is affected: Count
// 1 gives "wordt nu 1 opname verwijderd", Count 3 gives "worden nu 3 opnamen verwijderd", followed
// by the byte total.
QString DeletionQuestion(const TRetentionPreview& Preview) {
    const bool One = Preview.Count == 1;
    return QStringLiteral("Met deze instellingen %1 nu %2 %3 verwijderd (%4). Doorgaan?")
        .arg(One ? QStringLiteral("wordt") : QStringLiteral("worden"),
             QString::number(Preview.Count),
             One ? QStringLiteral("opname") : QStringLiteral("opnamen"),
             ByteCountText(Preview.Bytes));
}

} // namespace

TfrmSettings::TfrmSettings(TRecordingSession& Session, QWidget* Parent, TRunningFile RunningFile)
    : QDialog(Parent), FSession(Session), FRunningFile(std::move(RunningFile)),
      FCurrent(Session.Settings()) {
    // Without a caller-given source, the running file is asked of the session each time
    // ConfirmDeletions runs, not once at construction.
    if (!FRunningFile)
        FRunningFile = [&Session] { return Session.RunningFile(); };
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Instellingen"));
    setFont(UiFont(12));
    setFixedSize(484, 435);

    lblRoot =
        NewLabel(this, "lblRoot", 16, 16, QStringLiteral("Map voor opnames (/jaar/maand/dag):"));
    edtRoot = NewEdit(this, "edtRoot", 16, 36, 377);
    btnRoot = NewButton(this, "btnRoot", QStringLiteral("Bladeren..."), {399, 35, 70, 25});
    lblDb = NewLabel(this, "lblDb", 16, 76, QStringLiteral("SQLite databasebestand:"));
    edtDb = NewEdit(this, "edtDb", 16, 96, 377);
    btnDb = NewButton(this, "btnDb", QStringLiteral("Bladeren..."), {399, 95, 70, 25});
    chkAuto =
        new QCheckBox(QStringLiteral("Opnames automatisch starten volgens het weekschema"), this);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    chkAuto->setGeometry(16, 136, 361, chkAuto->sizeHint().height());
    lblSilenceSeconds = NewLabel(this, "lblSilenceSeconds", 16, 175,
                                 QStringLiteral("Stilte na (seconden, 0 = uit):"));
    edtSilenceSeconds = NewEdit(this, "edtSilenceSeconds", 272, 172, 80);
    lblSilenceLevel =
        NewLabel(this, "lblSilenceLevel", 16, 207, QStringLiteral("Stilteniveau (dBFS):"));
    edtSilenceLevel = NewEdit(this, "edtSilenceLevel", 272, 204, 80);
    lblKeepDays = NewLabel(this, "lblKeepDays", 16, 239,
                           QStringLiteral("Opnamen bewaren (dagen, 0 = altijd):"));
    edtKeepDays = NewEdit(this, "edtKeepDays", 272, 236, 80);
    lblMinFree =
        NewLabel(this, "lblMinFree", 16, 271, QStringLiteral("Minimaal vrij (MiB, 0 = uit):"));
    edtMinFree = NewEdit(this, "edtMinFree", 272, 268, 80);
    chkKeepAnnotated =
        new QCheckBox(QStringLiteral("Opnamen met titel of personen nooit verwijderen"), this);
    chkKeepAnnotated->setObjectName(QStringLiteral("chkKeepAnnotated"));
    chkKeepAnnotated->setGeometry(16, 302, 361, chkKeepAnnotated->sizeHint().height());
    lblArchive = NewLabel(this, "lblArchive", 16, 338,
                          QStringLiteral("Archiefopdracht per verzegelde opname (leeg = uit):"));
    edtArchive = NewEdit(this, "edtArchive", 16, 358, 453);
    btnOK = NewButton(this, "btnOK", QStringLiteral("OK"), {297, 394, 82, 27});
    btnOK->setDefault(true);
    btnCancel = NewButton(this, "btnCancel", QStringLiteral("Annuleren"), {387, 394, 82, 27});

    connect(btnRoot, &QPushButton::clicked, this, &TfrmSettings::btnRootClick);
    connect(btnDb, &QPushButton::clicked, this, &TfrmSettings::btnDbClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    QWidget* const TabOrder[] = {edtRoot,    btnRoot,           edtDb,           btnDb,
                                 chkAuto,    edtSilenceSeconds, edtSilenceLevel, edtKeepDays,
                                 edtMinFree, chkKeepAnnotated,  edtArchive,      btnOK,
                                 btnCancel};
    // Links each control to the next: the 13 entries make 12 calls, running from edtRoot to
    // btnCancel.
    for (size_t I = 1; I < std::size(TabOrder); ++I)
        setTabOrder(TabOrder[I - 1], TabOrder[I]);
    edtRoot->setFocus();

    FormCreate();
}

void TfrmSettings::FormCreate() {
    edtRoot->setText(FCurrent.RootFolder);
    edtDb->setText(FCurrent.DatabasePath);
    chkAuto->setChecked(FCurrent.AutoRecord);
    edtSilenceSeconds->setText(QString::number(FCurrent.Alarm.SilenceSeconds));
    edtSilenceLevel->setText(QString::number(FCurrent.Alarm.SilenceLevel));
    edtKeepDays->setText(QString::number(FCurrent.Retention.KeepDays));
    edtMinFree->setText(QString::number(FCurrent.Retention.MinFreeMB));
    chkKeepAnnotated->setChecked(FCurrent.Retention.KeepAnnotated);
    edtArchive->setText(FCurrent.ArchiveCommand);
}

// Always returns false, so that a reader can reject a field with a single "return Refuse(...)".
// The field gets the focus with its text selected, ready to be retyped.
bool TfrmSettings::Refuse(QLineEdit* Field, const QString& Text) {
    ShowWarning(this, Text);
    Field->setFocus();
    Field->selectAll();
    return false;
}

bool TfrmSettings::ReadSilenceValues(TAlarmSettings& Alarm) {
    // Each field in turn: a whole number first, then one in its range.
    const std::optional<int32_t> Seconds = WholeNumber(edtSilenceSeconds->text());
    if (!Seconds)
        return Refuse(edtSilenceSeconds,
                      QStringLiteral("De stilteduur moet een geheel aantal seconden zijn."));
    // The seconds are first checked against the default level. A range error found here therefore
    // concerns the seconds alone and is blamed on their field, not on a level that may also be
    // mistyped.
    if (const QString Error = SilenceSettingsError(*Seconds, TAlarmSettings().SilenceLevel);
        !Error.isEmpty())
        return Refuse(edtSilenceSeconds, Error);
    const std::optional<int32_t> Level = WholeNumber(edtSilenceLevel->text());
    if (!Level)
        return Refuse(edtSilenceLevel,
                      QStringLiteral("Het stilteniveau moet een geheel getal (dBFS) zijn."));
    // Only now is the pair checked as typed. An error here lies with the level or its combination
    // with the seconds, so the level field takes the focus.
    if (const QString Error = SilenceSettingsError(*Seconds, *Level); !Error.isEmpty())
        return Refuse(edtSilenceLevel, Error);
    // Alarm is written only after both values pass, so a refusal leaves the caller's settings
    // untouched.
    Alarm.SilenceSeconds = *Seconds;
    Alarm.SilenceLevel = *Level;
    return true;
}

bool TfrmSettings::ReadRetentionValues(TRetentionSettings& Retention) {
    const std::optional<int32_t> Days = WholeNumber(edtKeepDays->text());
    if (!Days)
        return Refuse(edtKeepDays,
                      QStringLiteral("Het aantal dagen om te bewaren moet een geheel getal zijn."));
    // As with silence, the days are checked on their own first (minimum free space 0) before the
    // pair is checked with the typed MiB value.
    if (const QString Error = RetentionSettingsError(*Days, 0); !Error.isEmpty())
        return Refuse(edtKeepDays, Error);
    const std::optional<int32_t> MinFree = WholeNumber(edtMinFree->text());
    if (!MinFree)
        return Refuse(edtMinFree,
                      QStringLiteral("De minimale vrije ruimte moet een geheel aantal MiB zijn."));
    if (const QString Error = RetentionSettingsError(*Days, *MinFree); !Error.isEmpty())
        return Refuse(edtMinFree, Error);
    Retention.KeepDays = *Days;
    Retention.MinFreeMB = *MinFree;
    Retention.KeepAnnotated = chkKeepAnnotated->isChecked();
    return true;
}

bool TfrmSettings::ReadArchiveCommand(QString& Command) {
    // The text is only test-split here. What is stored is the raw text, so a command with an
    // unclosed quote is refused before saving.
    if (!SplitCommandLine(edtArchive->text()))
        return Refuse(edtArchive, QStringLiteral("In de archiefopdracht is een aanhalingsteken "
                                                 "niet gesloten."));
    Command = edtArchive->text();
    return true;
}

bool TfrmSettings::ConfirmDeletions(const TRunSettings& New, TLogData& Data) {
    const bool KeepUnarchived = ArchiveCommandSet(New.ArchiveCommand);
    // Nothing can be deleted differently when neither the retention rules nor the presence of an
    // archive command changed, so no preview is made and no question is asked.
    if (New.Retention == FCurrent.Retention &&
        KeepUnarchived == ArchiveCommandSet(FCurrent.ArchiveCommand))
        return true;
    const QString& Root = New.RootFolder;
    // The preview runs the new rules on the database's files, oldest first, against the current
    // time and the free space of the new root folder.
    const TRetentionPreview Preview =
        PreviewRetention(Data.LoggedFilesOldestFirst(), New.Retention, QDateTime::currentDateTime(),
                         Root, FRunningFile(), KeepUnarchived, VolumeFreeBytes(Root));
    // A preview with no deletions passes without a question; otherwise the default answer is No.
    return Preview.Count == 0 || ConfirmYesNo(this, DeletionQuestion(Preview), TDefaultAnswer::No);
}

void TfrmSettings::btnRootClick() {
    const QString Typed = edtRoot->text();
    // Browsing starts at the typed folder only when it exists as a directory; otherwise the dialog
    // chooses its own starting place.
    const QString Start = !Typed.isEmpty() && QFileInfo(Typed).isDir() ? Typed : QString();
    const QString Folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Kies de map voor opnames"), Start, QFileDialog::ShowDirsOnly);
    // A cancelled choice returns an empty string and leaves the typed text as it is.
    if (!Folder.isEmpty())
        edtRoot->setText(Folder);
}

void TfrmSettings::btnDbClick() {
    QFileDialog dlgDb(this);
    dlgDb.setObjectName(QStringLiteral("dlgDb"));
    // Save mode with AnyFile lets the operator name a database file that does not exist yet; a
    // name without a suffix gets ".sqlite".
    dlgDb.setAcceptMode(QFileDialog::AcceptSave);
    dlgDb.setFileMode(QFileDialog::AnyFile);
    dlgDb.setDefaultSuffix(QStringLiteral("sqlite"));
    dlgDb.setNameFilters(
        {QStringLiteral("SQLite database (*.sqlite)"), QStringLiteral("Alle bestanden (*)")});
    // Browsing starts at the database in use, not at the text being edited.
    dlgDb.selectFile(FCurrent.DatabasePath);
    // After a read-only warning the same dialog opens again, keeping its folder. Cancelling at any
    // point leaves edtDb unchanged.
    while (dlgDb.exec() == QDialog::Accepted) {
        const QString File = dlgDb.selectedFiles().value(0);
        const QFileInfo Info(File);
        if (Info.exists() && !Info.isWritable()) {
            QMessageBox::warning(&dlgDb, windowTitle(),
                                 QStringLiteral("%1 is alleen-lezen.\nKies een ander bestand.")
                                     .arg(Info.fileName()));
            continue;
        }
        edtDb->setText(File);
        return;
    }
}

void TfrmSettings::btnOKClick() {
    // Alarm starts from the current values and is overwritten only when its fields pass. Retention
    // and ArchiveCommand start empty and are filled by their readers.
    TRunSettings New{edtRoot->text(), edtDb->text(), chkAuto->isChecked(), FCurrent.Alarm, {}, {}};
    // The || chain stops at the first refusal, leaving the dialog open with that field focused.
    if (!ReadSilenceValues(New.Alarm) || !ReadRetentionValues(New.Retention) ||
        !ReadArchiveCommand(New.ArchiveCommand))
        return;
    // The rules run on the recordings of the database in use after OK.
    if (FSession.ApplySettings(
            New, [this, &New](TLogData& Data) { return ConfirmDeletions(New, Data); }))
        accept();
}
