/*
 * Turns a span of clock time into a clip file. btnStartClick reads the plan from the log on the
 * dialog's thread. It then hands the plan, the target and FCancel to a worker thread that runs
 * MakeClip. The worker never touches widgets: its progress and its end come back as queued calls.
 * The last of these calls, EndWriting, joins the thread and enables the fields again. IsWriting
 * reports whether FWorker is set. StopWriting, called by reject and the destructor, sets FCancel
 * and joins before the dialog goes.
 */
#include "ui/uClip.h"

#include "base/uConfig.h"
#include "ui/FormControls.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

// The bar runs from 0 to 1000, so a fraction of 0.4567 shows as step 456.
constexpr int ProgressSteps = 1000;
constexpr int DefaultClipSeconds = 60;

// The combo box gets its items in this order, so an index into the box is an index into this array
// and back.
const TClipFormat Formats[] = {TClipFormat::Wav, TClipFormat::Flac, TClipFormat::Mp3,
                               TClipFormat::Ogg, TClipFormat::Opus};

QDateTimeEdit* NewMomentEdit(QWidget* Parent, const char* Name, const QDateTime& Value,
                             QRect Geometry) {
    auto* Edit = new QDateTimeEdit(Value, Parent);
    Edit->setObjectName(QString::fromLatin1(Name));
    Edit->setDisplayFormat(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    Edit->setGeometry(Geometry);
    return Edit;
}

} // namespace

TfrmClip::TfrmClip(TLogData* Data, const QDateTime& From, const QDateTime& Until, QWidget* Parent)
    : QDialog(Parent), FData(Data) {
    setObjectName(QStringLiteral("frmClip"));
    setWindowTitle(QStringLiteral("Fragment opslaan"));
    // Example: From 10:00:00 with Until 10:00:25 gives Tot 10:00:25. With Until 10:05:00, or an
    // invalid Until, Tot is 10:01:00.
    QDateTime To = From.addSecs(DefaultClipSeconds);
    if (Until.isValid() && Until > From && Until < To)
        To = Until;
    lblFrom = NewLabel(this, "lblFrom", 16, 19, QStringLiteral("Van"));
    dteFrom = NewMomentEdit(this, "dteFrom", From, {100, 16, 200, 23});
    lblTo = NewLabel(this, "lblTo", 16, 51, QStringLiteral("Tot"));
    dteTo = NewMomentEdit(this, "dteTo", To, {100, 48, 200, 23});
    lblFormat = NewLabel(this, "lblFormat", 16, 83, QStringLiteral("Formaat"));
    cmbFormat = new QComboBox(this);
    cmbFormat->setObjectName(QStringLiteral("cmbFormat"));
    for (const TClipFormat Format : Formats)
        cmbFormat->addItem(ClipFormatName(Format).toUpper());
    cmbFormat->setGeometry(100, 80, 120, 23);
    lblFile = NewLabel(this, "lblFile", 16, 115, QStringLiteral("Bestand"));
    edtFile = new QLineEdit(this);
    edtFile->setObjectName(QStringLiteral("edtFile"));
    edtFile->setGeometry(100, 112, 250, 23);
    btnBrowse = NewButton(this, "btnBrowse", QStringLiteral("Bladeren..."), {358, 110, 86, 27});
    prgClip = new QProgressBar(this);
    prgClip->setObjectName(QStringLiteral("prgClip"));
    prgClip->setRange(0, ProgressSteps);
    prgClip->setValue(0);
    prgClip->setGeometry(16, 148, 428, 20);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setGeometry(16, 172, 428, 40);
    btnStart = NewButton(this, "btnStart", QStringLiteral("Opslaan"), {218, 218, 110, 30});
    btnStart->setDefault(true);
    btnCancel = NewButton(this, "btnCancel", QStringLiteral("Annuleren"), {334, 218, 110, 30});
    connect(cmbFormat, &QComboBox::currentIndexChanged, this, &TfrmClip::cmbFormatChange);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmClip::btnBrowseClick);
    connect(btnStart, &QPushButton::clicked, this, &TfrmClip::btnStartClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmClip::btnCancelClick);
    setFixedSize(460, 264);
}

TfrmClip::~TfrmClip() {
    StopWriting();
}

void TfrmClip::SetTarget(const QString& Path) {
    edtFile->setText(Path);
    // A path whose format ClipFormatOf does not recognise leaves the selected format as it is.
    if (const std::optional<TClipFormat> Format = ClipFormatOf(Path))
        cmbFormat->setCurrentIndex(
            int(std::find(std::begin(Formats), std::end(Formats), *Format) - std::begin(Formats)));
}

void TfrmClip::cmbFormatChange() {
    // The file's extension follows the format chosen.
    const QString Path = edtFile->text();
    if (Path.isEmpty())
        return;
    const QString Extension = ClipFormatName(Formats[cmbFormat->currentIndex()]);
    const QFileInfo Info(Path);
    // Only a recognised extension is cut off, with its dot. With FLAC chosen, "rec.mp3" becomes
    // "rec.flac" and "notes.txt" becomes "notes.txt.flac".
    const QString Stem =
        ClipFormatOf(Path) ? Path.left(Path.size() - Info.suffix().size() - 1) : Path;
    edtFile->setText(Stem + u'.' + Extension);
}

void TfrmClip::btnBrowseClick() {
    const QString Extension = ClipFormatName(Formats[cmbFormat->currentIndex()]);
    const QString Path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Fragment opslaan"),
        edtFile->text().isEmpty() ? QStringLiteral("fragment.") + Extension : edtFile->text(),
        QStringLiteral("Geluidsbestanden (*.wav *.flac *.mp3 *.ogg *.opus)"));
    if (!Path.isEmpty())
        SetTarget(ClipFormatOf(Path) ? Path : Path + u'.' + Extension);
}

void TfrmClip::btnStartClick() {
    // A click while writing is ignored, so only one worker thread runs at a time.
    if (IsWriting())
        return;
    QString Target = edtFile->text().trimmed();
    if (Target.isEmpty()) {
        ShowStatus(QStringLiteral("Kies eerst een bestand."), true);
        return;
    }
    if (!ClipFormatOf(Target))
        Target += u'.' + ClipFormatName(Formats[cmbFormat->currentIndex()]);
    // Made absolute here, on the dialog's thread, so the worker and the final message both use
    // this one path.
    Target = QFileInfo(Target).absoluteFilePath();
    TClipPlan Plan;
    try {
        Plan = PlanClip(RequireDatabase(FData), Config->RootFolder(), dteFrom->dateTime(),
                        dteTo->dateTime());
    } catch (const EClipError& E) {
        ShowStatus(E.Text(), true);
        return;
    } catch (const EDatabaseError& E) {
        ShowStatus(
            QStringLiteral("Kan het logboek niet lezen: %1").arg(QString::fromUtf8(E.what())),
            true);
        return;
    }
    // Cleared before the thread starts, so an earlier cancel does not stop this writing.
    FCancel = false;
    prgClip->setValue(0);
    ShowStatus(QStringLiteral("Bezig met opslaan..."), false);
    // btnCancel stays enabled, since it is how FCancel gets set while the writing runs.
    for (QWidget* Field :
         std::initializer_list<QWidget*>{dteFrom, dteTo, cmbFormat, edtFile, btnBrowse, btnStart})
        Field->setEnabled(false);
    // The thread reports through queued calls; the window waits for it before it goes.
    FWorker = std::make_unique<std::thread>([this, Plan, Target] {
        QString Error;
        try {
            MakeClip(
                Plan, Target, SystemUserName(),
                [this, Shown = -1](double Fraction) mutable {
                    // One report per step of the bar, not one per block written.
                    const int Step = int(Fraction * ProgressSteps);
                    if (Step == Shown)
                        return;
                    Shown = Step;
                    QMetaObject::invokeMethod(
                        this, [this, Step] { prgClip->setValue(Step); }, Qt::QueuedConnection);
                },
                &FCancel);
        } catch (const EClipError& E) {
            Error = E.Text();
        } catch (const std::exception& E) {
            Error = QString::fromUtf8(E.what());
        }
        // The thread's last act, on success with an empty Error too, so EndWriting runs once for
        // each writing.
        QMetaObject::invokeMethod(
            this, [this, Error, Target] { EndWriting(Error, Target); }, Qt::QueuedConnection);
    });
}

void TfrmClip::EndWriting(const QString& Error, const QString& Target) {
    if (FWorker) {
        // The thread has already posted its last call, so the join only waits for the thread to
        // return.
        FWorker->join();
        FWorker.reset();
    }
    for (QWidget* Field :
         std::initializer_list<QWidget*>{dteFrom, dteTo, cmbFormat, edtFile, btnBrowse, btnStart})
        Field->setEnabled(true);
    if (Error.isEmpty()) {
        prgClip->setValue(ProgressSteps);
        ShowStatus(QStringLiteral("Opgeslagen: %1, met %2 ernaast.")
                       .arg(Target, QFileInfo(ClipManifestPath(Target)).fileName()),
                   false);
    } else {
        prgClip->setValue(0);
        ShowStatus(Error, true);
    }
    // Ok is true only when no error text came back from the thread.
    emit WritingEnded(Error.isEmpty());
}

void TfrmClip::btnCancelClick() {
    if (IsWriting())
        FCancel = true;
    else
        QDialog::reject();
}

void TfrmClip::reject() {
    // Escape and the window's close button: the writing stops and its file goes.
    StopWriting();
    QDialog::reject();
}

void TfrmClip::StopWriting() {
    if (!FWorker)
        return;
    // The join blocks the dialog's thread until MakeClip sees FCancel and returns.
    FCancel = true;
    FWorker->join();
    FWorker.reset();
}

void TfrmClip::ShowStatus(const QString& Text, bool Error) {
    lblStatus->setText(Text);
    // The dynamic property error marks whether the label holds an error message.
    lblStatus->setProperty("error", Error);
}
