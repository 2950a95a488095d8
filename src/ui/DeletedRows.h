#pragma once

#include <QHash>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QTableView;
class TListing;

// Where the log window reads the audio of the logged file Path from; none when it may not. The
// window follows the program's one read rule (ReadableAudio); the pictures of the manual pass
// their own.
using TAudioSource = std::function<std::optional<QString>(const QString& Path)>;

// Draws the rows of the recordings log whose file is gone, or may not be read, in the dimmer
// text colour of the palette, with Marker after the path. Only rows being painted are checked, each
// once until the listing is read again, so a log of many thousands of rows opens without touching
// their files.
class TDeletedRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static inline const QString Marker = QStringLiteral(" (verwijderd)");

    // Listing's column PathField holds the file's path.
    TDeletedRowDelegate(TListing* Listing, const QString& PathField, TAudioSource Source,
                        QObject* Parent);

    // Widens the path column of Grid by the marker's width, within the grid's widest column.
    void MakeRoom(QTableView* Grid) const;
    // What a cell is drawn with; public, so what the grid shows can be checked.
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;

private:
    bool Gone(int Row) const;

    TListing* FListing;
    QString FPathField;
    TAudioSource FSource;
    int FPathColumn = -1;
    mutable QHash<int, bool> FGone;
};
