/*
 * Dims and marks the log rows whose file the audio source cannot give. The marking is decided
 * lazily, per row, when a cell is styled for painting. The path column's index and the per-row
 * answers are valid for one reading of the listing, and both are renewed on each model reset.
 */
#include "ui/DeletedRows.h"

#include "ui/ListingGrid.h"

#include <QSqlRecord>
#include <QTableView>
#include <algorithm>

TDeletedRowDelegate::TDeletedRowDelegate(TListing* Listing, const QString& PathField,
                                         TAudioSource Source, QObject* Parent)
    : QStyledItemDelegate(Parent), FListing(Listing), FPathField(PathField),
      FSource(std::move(Source)) {
    connect(Listing, &TListing::modelReset, this, [this] {
        // Until the first reset, FPathColumn stays -1, so no row is marked and MakeRoom does
        // nothing.
        FPathColumn = FListing->record().indexOf(FPathField);
        FGone.clear();
    });
}

void TDeletedRowDelegate::MakeRoom(QTableView* Grid) const {
    if (FPathColumn < 0)
        return;
    const int Wider =
        Grid->columnWidth(FPathColumn) + Grid->fontMetrics().horizontalAdvance(Marker);
    // The marker's width is added to the current width, and the result is capped at
    // MaxColumnWidth.
    Grid->setColumnWidth(FPathColumn, std::min(Wider, MaxColumnWidth));
}

void TDeletedRowDelegate::initStyleOption(QStyleOptionViewItem* Option,
                                          const QModelIndex& Index) const {
    QStyledItemDelegate::initStyleOption(Option, Index);
    if (!Gone(Index.row()))
        return;
    // The active text colour becomes the disabled one, so the whole row reads dimmer, not just the
    // path cell.
    Option->palette.setColor(QPalette::Text,
                             Option->palette.color(QPalette::Disabled, QPalette::Text));
    if (Index.column() == FPathColumn) {
        Option->text += Marker;
        // A long path gives way in its middle, so the marker stays in view.
        Option->textElideMode = Qt::ElideMiddle;
    }
}

bool TDeletedRowDelegate::Gone(int Row) const {
    if (FPathColumn < 0)
        return false;
    const auto Known = FGone.constFind(Row);
    // A cached answer holds until the next reset, even if the file appears or vanishes meanwhile.
    if (Known != FGone.cend())
        return *Known;
    const QString Path = FListing->record(Row).value(FPathColumn).toString();
    // A row without a path names no file that could be gone.
    const bool Missing = !Path.isEmpty() && !FSource(Path);
    FGone.insert(Row, Missing);
    return Missing;
}
