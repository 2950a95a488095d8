/*
 * The recordings log dialog. Changes in the find row are delayed by tmrFind and then go to
 * LoadLog. LoadLog fixes FFilter, reloads the paged listing and its count, picks the current row
 * and calls dsDataChange. dsDataChange fills the edit fields and the player, and calls
 * ShowCoverage when the row's day differs from the one shown. Export runs on a QThread with its
 * own database connection; Fragment opslaan opens TfrmClip at the position being played.
 * resizeEvent places the panels by hand.
 */
#include "ui/uLog.h"

#include "base/RegionalText.h"
#include "control/evidence/Coverage.h"
#include "control/evidence/ReadableAudio.h"
#include "control/recording/LogExport.h"
#include "ui/CoverageStrip.h"
#include "ui/FormControls.h"
#include "ui/ListingGrid.h"
#include "ui/MessageBoxes.h"
#include "ui/PlaybackBar.h"
#include "ui/UiFont.h"
#include "ui/uClip.h"
#include "ui/uSchedule.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <limits>

namespace {

constexpr int FindHeight = 48;
// The coverage strip between the grid and the playback row, with its label above it.
constexpr int CoverageHeight = 62;
constexpr int CoverageLabelTop = 4;
constexpr int CoverageStripTop = 24;
constexpr int CoverageStripHeight = 34;
constexpr int PlaybackHeight = 44;
// From the bottom up, resizeEvent stacks the edit panel at 180, playback at 44 and coverage at 62,
// and gives the rest to the grid.
constexpr int PanelHeight = 180;
constexpr int ButtonWidth = 110;
// Typing settles this long before the listing is read again.
constexpr int FindDelayMs = 150;

QDateEdit* NewDateEdit(QWidget* Parent, const char* Name) {
    auto* Edit = new QDateEdit(QDate::currentDate(), Parent);
    Edit->setObjectName(QLatin1String(Name));
    Edit->setCalendarPopup(true);
    Edit->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    return Edit;
}

QString RecordingsText(int32_t Count) {
    // Example: 1 gives "1 opname"; 0 or 1234 take the plural "opnamen" after GroupedNumber's text.
    return GroupedNumber(Count) +
           (Count == 1 ? QStringLiteral(" opname") : QStringLiteral(" opnamen"));
}

QString CoverageTitle(const QDate& Day) {
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so DayNames is indexed from Monday at 0.
    return QStringLiteral("Dekking ") + DayNames[Day.dayOfWeek() - 1].toLower() + u' ' +
           Day.toString(QStringLiteral("dd-MM-yyyy"));
}

} // namespace

TfrmLog::TfrmLog(TLogData* Data, const QString& RootFolder, QWidget* Parent, TAudioSource Source,
                 TClock Clock)
    : QDialog(Parent), FData(Data), FSource(std::move(Source)), FClock(std::move(Clock)) {
    // Without a given source, a path resolves through ReadableAudio against the root folder. The
    // deleted-row delegate and the player use this same FSource.
    if (!FSource)
        FSource = [RootFolder](const QString& Path) { return ReadableAudio(Path, RootFolder); };
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(QStringLiteral("Opnames log"));
    setFont(UiFont(12));
    setMinimumSize(700, 400);

    pnlFind = new QWidget(this);
    pnlFind->setObjectName(QStringLiteral("pnlFind"));
    lblFind = new QLabel(QStringLiteral("Zoeken:"), pnlFind);
    lblFind->setObjectName(QStringLiteral("lblFind"));
    edtFind = new QLineEdit(pnlFind);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setPlaceholderText(QStringLiteral("titel, personen, preset of bestandsnaam"));
    edtFind->setClearButtonEnabled(true);
    lblFind->setBuddy(edtFind);
    lblFrom = new QLabel(QStringLiteral("Van"), pnlFind);
    lblFrom->setObjectName(QStringLiteral("lblFrom"));
    dteFrom = NewDateEdit(pnlFind, "dteFrom");
    lblTo = new QLabel(QStringLiteral("Tot"), pnlFind);
    lblTo->setObjectName(QStringLiteral("lblTo"));
    dteTo = NewDateEdit(pnlFind, "dteTo");
    chkAllDates = new QCheckBox(QStringLiteral("Alle datums"), pnlFind);
    chkAllDates->setObjectName(QStringLiteral("chkAllDates"));
    chkAllDates->setChecked(true);
    lblCount = new QLabel(pnlFind);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCount->setMinimumWidth(120);
    auto* FindRow = new QHBoxLayout(pnlFind);
    FindRow->setContentsMargins(16, 10, 16, 8);
    FindRow->setSpacing(8);
    FindRow->addWidget(lblFind);
    FindRow->addWidget(edtFind, 1);
    FindRow->addSpacing(16);
    FindRow->addWidget(lblFrom);
    FindRow->addWidget(dteFrom);
    FindRow->addWidget(lblTo);
    FindRow->addWidget(dteTo);
    FindRow->addWidget(chkAllDates);
    FindRow->addWidget(lblCount);

    tmrFind = new QTimer(this);
    tmrFind->setObjectName(QStringLiteral("tmrFind"));
    tmrFind->setSingleShot(true);
    tmrFind->setInterval(FindDelayMs);
    connect(tmrFind, &QTimer::timeout, this, [this] { LoadLog(-1); });
    // Each change restarts the single-shot timer, so quick typing reads the listing once, 150 ms
    // after the last key.
    const auto FindLater = [this] { tmrFind->start(); };
    connect(edtFind, &QLineEdit::textChanged, this, FindLater);
    connect(dteFrom, &QDateEdit::dateChanged, this, FindLater);
    connect(dteTo, &QDateEdit::dateChanged, this, FindLater);
    connect(chkAllDates, &QCheckBox::toggled, this, &TfrmLog::chkAllDatesClick);

    qry = new TListing(this);
    grd = NewListingGrid(this, qry);
    FDeletedRows = new TDeletedRowDelegate(qry, ListingColumn::FilePath, FSource, this);
    grd->setItemDelegate(FDeletedRows);
    connect(grd->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmLog::dsDataChange);
    lblCoverage = new QLabel(this);
    lblCoverage->setObjectName(QStringLiteral("lblCoverage"));
    pnlCoverage = new TCoverageStrip(this);
    pnlCoverage->setObjectName(QStringLiteral("pnlCoverage"));
    pnlPlayback = new TPlaybackBar(this);
    connect(grd, &QTableView::doubleClicked, pnlPlayback, &TPlaybackBar::btnPlayClick);

    pnlEdit = new QWidget(this);
    pnlEdit->setObjectName(QStringLiteral("pnlEdit"));
    lblTitle = NewLabel(pnlEdit, "lblTitle", 16, 16, ListingColumn::Title);
    edtTitle = new QLineEdit(pnlEdit);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    // No length limit, so long stored texts load whole.
    edtTitle->setMaxLength(std::numeric_limits<int>::max());
    lblPersons = NewLabel(pnlEdit, "lblPersons", 16, 64, QStringLiteral("Opgenomen personen"));
    edtPersons = new QLineEdit(pnlEdit);
    edtPersons->setObjectName(QStringLiteral("edtPersons"));
    edtPersons->setMaxLength(std::numeric_limits<int>::max());
    lblPath = NewLabel(pnlEdit, "lblPath", 16, 112, QString());
    lblPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnSave = NewButton(pnlEdit, "btnSave", QStringLiteral("Opslaan"), {16, 138, ButtonWidth, 30});
    btnRefresh =
        NewButton(pnlEdit, "btnRefresh", QStringLiteral("Vernieuwen"), {136, 138, ButtonWidth, 30});
    btnOpenFolder = NewButton(pnlEdit, "btnOpenFolder", QStringLiteral("Map openen"),
                              {256, 138, ButtonWidth, 30});
    btnExport = NewButton(pnlEdit, "btnExport", QStringLiteral("Exporteren..."),
                          {376, 138, ButtonWidth, 30});
    btnClip = NewButton(pnlEdit, "btnClip", QStringLiteral("Fragment opslaan..."),
                        {496, 138, ButtonWidth + 20, 30});
    btnClose =
        NewButton(pnlEdit, "btnClose", QStringLiteral("Sluiten"), {774, 138, ButtonWidth, 30});
    btnClose->setDefault(true);
    connect(btnSave, &QPushButton::clicked, this, &TfrmLog::btnSaveClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmLog::btnRefreshClick);
    connect(btnOpenFolder, &QPushButton::clicked, this, &TfrmLog::btnOpenFolderClick);
    connect(btnExport, &QPushButton::clicked, this, &TfrmLog::btnExportClick);
    connect(btnClip, &QPushButton::clicked, this, &TfrmLog::btnClipClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    QWidget* const TabOrder[] = {edtFind,   dteFrom,    dteTo,   chkAllDates, grd,
                                 edtTitle,  edtPersons, btnSave, btnRefresh,  btnOpenFolder,
                                 btnExport, btnClip,    btnClose};
    // Chains each widget in the array to the next one.
    for (size_t I = 1; I < std::size(TabOrder); ++I)
        setTabOrder(TabOrder[I - 1], TabOrder[I]);

    resize(900, 520);
    FormCreate();
}

void TfrmLog::FormCreate() {
    // chkAllDatesClick starts tmrFind, but LoadLog stops it again, so opening reads the listing
    // only once.
    chkAllDatesClick();
    LoadLog(-1);
}

TLogFilter TfrmLog::Filter() const {
    if (chkAllDates->isChecked())
        return {QDate(), QDate(), edtFind->text()};
    return {dteFrom->date(), dteTo->date(), edtFind->text()};
}

void TfrmLog::chkAllDatesClick() {
    dteFrom->setEnabled(!chkAllDates->isChecked());
    dteTo->setEnabled(!chkAllDates->isChecked());
    tmrFind->start();
}

void TfrmLog::LoadLog(int32_t KeepId) {
    // A pending timer would only repeat the read that happens now.
    tmrFind->stop();
    // The rows of one listing come from one filter, also when the fields change meanwhile.
    FFilter = Filter();
    // A row to keep is among the rows read before, wherever the grid was scrolled to.
    qry->Load(
        [Data = FData, Filter = FFilter](const TPageStart& After, int Limit) {
            return RequireDatabase(Data).ReadPage(RecordingsListing(Filter, After, Limit));
        },
        KeepId >= 0 ? qry->rowCount() : 0);
    // Counted with the same FFilter as the rows, so the count covers the whole listing, including
    // rows not read yet.
    lblCount->setText(RecordingsText(RequireDatabase(FData).Count(RecordingsCount(FFilter))));
    AutoSizeColumns(grd);
    FDeletedRows->MakeRoom(grd);

    // A kept id that is not among the rows read falls back to the first row.
    int Current = qry->rowCount() > 0 ? 0 : -1;
    if (KeepId >= 0)
        for (int Row = 0; Row < qry->rowCount(); ++Row)
            if (qry->record(Row).value(ListingIdColumn).toInt() == KeepId) {
                Current = Row;
                break;
            }
    grd->setCurrentIndex(qry->index(Current, 0));
    grd->scrollTo(grd->currentIndex());
    // What the day holds may have changed since it was read.
    FCoverageDay.reset();
    // Called directly so the fields follow the reload even when the selection model reports no
    // change of row.
    dsDataChange();
}

void TfrmLog::dsDataChange() {
    const int Row = grd->currentIndex().row();
    if (Row < 0) {
        edtTitle->clear();
        edtPersons->clear();
        lblPath->clear();
        pnlPlayback->SetRecording(QString(), QDateTime());
        // With no row, the strip shows today by FClock, and is redrawn only when today differs
        // from the day shown.
        if (const QDate Today = FClock().date(); Today != FCoverageDay)
            ShowCoverage(Today);
        return;
    }
    // The stored texts whole, not the grid's shortened lines, so saving keeps them whole.
    const QSqlRecord Record = qry->record(Row);
    const QDateTime Moment = DateTimeFromText(Record.value(ListingColumn::Moment).toString());
    edtTitle->setText(Record.value(ListingColumn::Title).toString());
    edtPersons->setText(Record.value(ListingColumn::Persons).toString());
    lblPath->setText(Record.value(ListingColumn::FilePath).toString());
    lblPath->adjustSize();
    // Played from where the rule resolves the file: a link swapped meanwhile leads nowhere else.
    pnlPlayback->SetRecording(
        FSource(Record.value(ListingColumn::FilePath).toString()).value_or(QString()), Moment);
    // Moving between rows of the same day keeps the strip as it is.
    if (Moment.date() != FCoverageDay)
        ShowCoverage(Moment.date());
}

void TfrmLog::ShowCoverage(const QDate& Day) {
    // Set even for an invalid date, so later rows with unreadable dates do not redraw the strip.
    FCoverageDay = Day;
    // Cleared first, so a failed read leaves an empty strip rather than the previous day's.
    pnlCoverage->Clear();
    QString Title;
    if (!Day.isValid()) {
        Title = QStringLiteral("Dekking: de datum van deze opname is niet te lezen");
    } else {
        try {
            pnlCoverage->SetDay(ReadCoverage(RequireDatabase(FData), Day, FClock()));
            Title = CoverageTitle(Day);
        } catch (const EDatabaseError& E) {
            Title = CoverageTitle(Day) + QStringLiteral(": niet te lezen (") +
                    QString::fromUtf8(E.what()) + u')';
        }
    }
    lblCoverage->setText(Title);
    pnlCoverage->setAccessibleName(Title);
}

void TfrmLog::btnSaveClick() {
    const int Row = grd->currentIndex().row();
    if (Row < 0)
        return;
    const int32_t Id = qry->record(Row).value(ListingIdColumn).toInt();
    RequireDatabase(FData).UpdateRecordingMeta(Id, edtTitle->text(), edtPersons->text());
    // Reloads keeping the saved id, so the edited row stays current and shows the texts as stored.
    LoadLog(Id);
}

void TfrmLog::btnRefreshClick() {
    LoadLog(-1);
}

void TfrmLog::btnOpenFolderClick() {
    const int Row = grd->currentIndex().row();
    if (Row < 0)
        return;
    const QString Path = qry->record(Row).value(ListingColumn::FilePath).toString();
    if (Path.isEmpty()) {
        ShowWarning(this, QStringLiteral("Bij deze opname is geen bestand vastgelegd."));
        return;
    }
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QFileInfo(Folder).isDir()) {
        ShowWarning(this, QStringLiteral("De map %1 bestaat niet (meer).").arg(Folder));
        return;
    }
    // openUrl returns false when no application takes the folder.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Folder)))
        ShowWarning(this, QStringLiteral("De map %1 kon niet worden geopend: er is geen "
                                         "bestandsbeheerder ingesteld.")
                              .arg(Folder));
}

void TfrmLog::btnExportClick() {
    QFileDialog dlgExport(this, QStringLiteral("Exporteren"));
    dlgExport.setObjectName(QStringLiteral("dlgExport"));
    dlgExport.setAcceptMode(QFileDialog::AcceptSave);
    dlgExport.setFileMode(QFileDialog::AnyFile);
    dlgExport.setDefaultSuffix(QStringLiteral("csv"));
    dlgExport.setNameFilters(
        {QStringLiteral("CSV-bestanden (*.csv)"), QStringLiteral("Alle bestanden (*)")});
    dlgExport.selectFile(QStringLiteral("opnamen.csv"));
    // One export at a time: a dialog accepted while an export runs does nothing.
    if (dlgExport.exec() != QDialog::Accepted || FExport)
        return;
    QString DbPath;
    try {
        // Only the database's file name is taken. Qt SQL connections belong to the thread that
        // made them, so the worker opens its own.
        DbPath = RequireDatabase(FData).Connection().databaseName();
    } catch (const std::exception& E) {
        ShowWarning(this, QString::fromUtf8(E.what()));
        return;
    }
    FExportError.clear();
    btnExport->setEnabled(false);
    // What the grid shows, whole: also the rows it has not read yet.
    FExport.reset(QThread::create(
        [this, DbPath, Filter = FFilter, Path = dlgExport.selectedFiles().value(0)] {
            try {
                TLogData Own(DbPath, TLogData::TOpen::Existing);
                ExportLogCsv(Own, Filter, Path);
            } catch (const std::exception& E) {
                // Written on the worker thread and read in ExportEnded only after finished, so the
                // two never overlap.
                FExportError = QString::fromUtf8(E.what());
            }
        }));
    // finished reaches the dialog on its own thread, where ExportEnded may touch the button.
    connect(FExport.get(), &QThread::finished, this, &TfrmLog::ExportEnded);
    FExport->start();
}

void TfrmLog::ExportEnded() {
    // After finished, the wait returns at once; reset then deletes the thread object.
    FExport->wait();
    FExport.reset();
    btnExport->setEnabled(true);
    if (!FExportError.isEmpty())
        ShowWarning(this, FExportError);
}

TfrmLog::~TfrmLog() {
    // Keeps the thread, which writes to FExportError through this, from outliving the dialog.
    if (FExport)
        FExport->wait();
}

void TfrmLog::btnClipClick() {
    const int Row = grd->currentIndex().row();
    if (Row < 0)
        return;
    const QSqlRecord Record = qry->record(Row);
    const int32_t Id = Record.value(ListingIdColumn).toInt();
    // The exact times where the log has them; else the whole second the listing shows.
    QDateTime Start = DateTimeFromText(Record.value(ListingColumn::Moment).toString());
    QDateTime End;
    try {
        // The listing's moment is to the second, so audio times within a second on either side are
        // read and matched by recording id. The last match wins. Without a match End stays
        // invalid, and the clip dialog defaults to one minute.
        for (const TAudioTimes& Times :
             RequireDatabase(FData).AudioTimesOverlapping(Start.addSecs(-1), Start.addSecs(1)))
            if (Times.RecordingId == Id) {
                Start = Times.Start;
                End = AudioEnd(Times, FClock());
            }
    } catch (const EDatabaseError& E) {
        ShowWarning(this, QString::fromUtf8(E.what()));
        return;
    }
    QDateTime From = Start;
    if (const std::optional<double> Playing = pnlPlayback->PlayingSeconds())
        From = Start.addMSecs(std::llround(*Playing * 1000));
    TfrmClip dlgClip(FData, From, End, this);
    dlgClip.exec();
}

void TfrmLog::resizeEvent(QResizeEvent* Event) {
    QDialog::resizeEvent(Event);
    // The grid takes every pixel of height beyond the find row and the parts below it.
    const int W = width(), H = height();
    const int Inner = W - 2 * 16;
    // Example at 900 by 520: coverage starts at 234, so the grid is 186 high from 48. The strip
    // sits at 258, playback at 296 and the edit panel at 340.
    const int CoverageTop = H - PanelHeight - PlaybackHeight - CoverageHeight;
    pnlFind->setGeometry(0, 0, W, FindHeight);
    grd->setGeometry(0, FindHeight, W, CoverageTop - FindHeight);
    lblCoverage->setGeometry(16, CoverageTop + CoverageLabelTop, Inner,
                             CoverageStripTop - CoverageLabelTop);
    pnlCoverage->setGeometry(16, CoverageTop + CoverageStripTop, Inner, CoverageStripHeight);
    pnlPlayback->setGeometry(0, H - PanelHeight - PlaybackHeight, W, PlaybackHeight);
    pnlEdit->setGeometry(0, H - PanelHeight, W, PanelHeight);
    edtTitle->setGeometry(16, 34, Inner, 23);
    edtPersons->setGeometry(16, 82, Inner, 23);
    lblPath->setMaximumWidth(Inner);
    // Keeps Sluiten at the right edge: at 900 wide it lands at 774, where the constructor put it.
    btnClose->move(W - 16 - ButtonWidth, 138);
}
