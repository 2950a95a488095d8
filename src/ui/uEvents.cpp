/*
 * Shows the event journal in a grid that reads it page by page through EventsListing; Vernieuwen
 * reads it again from the start. Only the displayed text of the kind column is changed, by
 * TEventListing.
 */
#include "ui/uEvents.h"

#include "control/alerts/EventJournal.h"
#include "data/uData.h"
#include "ui/ListingGrid.h"
#include "ui/UiFont.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The events listing with each kind shown by its Dutch name; the table keeps the code words,
// which the alert command and the metrics use too.
class TEventListing : public TListing {
public:
    using TListing::TListing;

    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override {
        const QVariant Shown = TListing::data(Index, Role);
        // Other roles and other columns pass through unchanged, so anything that reads the model
        // for more than display still gets the code words.
        if (Role != Qt::DisplayRole || Index.column() != record().indexOf(ListingColumn::Kind))
            return Shown;
        return EventKindDutchName(Shown.toString());
    }
};

} // namespace

TfrmEvents::TfrmEvents(TLogData* Data, QWidget* Parent) : QDialog(Parent), FData(Data) {
    setObjectName(QStringLiteral("frmEvents"));
    setWindowTitle(QStringLiteral("Storingen"));
    setFont(UiFont(12));
    setMinimumSize(700, 400);

    qry = new TEventListing(this);
    grd = NewListingGrid(this, qry);
    btnRefresh = new QPushButton(QStringLiteral("Vernieuwen"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setFixedSize(110, 30);
    btnClose = new QPushButton(QStringLiteral("Sluiten"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(110, 30);
    btnClose->setDefault(true);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmEvents::LoadEvents);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* Buttons = new QHBoxLayout;
    Buttons->setContentsMargins(16, 12, 16, 12);
    Buttons->addWidget(btnRefresh);
    Buttons->addStretch(1);
    Buttons->addWidget(btnClose);
    auto* Column = new QVBoxLayout(this);
    Column->setContentsMargins(0, 0, 0, 0);
    Column->setSpacing(0);
    Column->addWidget(grd, 1);
    Column->addLayout(Buttons);

    resize(900, 520);
    LoadEvents();
}

void TfrmEvents::LoadEvents() {
    // The reader captures the data pointer, not the dialog. It is called for each page with where
    // the previous page ended and a row limit.
    qry->Load([Data = FData](const TPageStart& After, int Limit) {
        return RequireDatabase(Data).ReadPage(EventsListing(After, Limit));
    });
    // The id only orders events of the same moment; the operator has no use for it.
    grd->hideColumn(0);
    AutoSizeColumns(grd);
    // Column 1 is the first visible column. With no rows the index is invalid, so nothing is
    // current.
    grd->setCurrentIndex(qry->index(qry->rowCount() > 0 ? 0 : -1, 1));
    grd->scrollToTop();
}
