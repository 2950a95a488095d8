/*
 * Keeps the recording presets and the weekly schedule that names a preset for each day and hour.
 * Presets are listed by sortorder: AddPreset appends to it, and MovePreset swaps a preset with its
 * neighbour. Deleting a preset sets the hours that named it to 0, the same value GetSchedulePreset
 * returns for an hour that has no row.
 */
#include "data/ScheduleStore.h"

namespace {

const QString PresetColumns =
    QStringLiteral("SELECT id,name,format,samplerate,channels,bitrate,sortorder FROM presets");

TPreset PresetFromRow(const TRows& Q) {
    TPreset P;
    P.Id = Q.Value(0).toInt();
    P.Name = Q.Value(1).toString();
    P.Format = StrToFormat(Q.Value(2).toString(), afMP3);
    P.SampleRate = Q.Value(3).toInt();
    P.Channels = Q.Value(4).toInt();
    P.Bitrate = Q.Value(5).toInt();
    P.SortOrder = Q.Value(6).toInt();
    return P;
}

} // namespace

// This runs only when the presets table is empty. The first preset asks for order 0, which
// AddPreset replaces with the next free order, here 0; the second asks for 1 outright.
void TScheduleStore::SeedDefaultPresets() {
    if (FDb.Single(QStringLiteral("SELECT COUNT(*) FROM presets")).toInt() != 0)
        return;
    AddPreset({0, QStringLiteral("MP3 128 Kbit Stereo"), afMP3, 44100, 2, 128, 0});
    AddPreset({0, QStringLiteral("WAV 44 kHz Stereo"), afWAV, 44100, 2, 0, 1});
}

void TScheduleStore::LoadPresets(TPresetList& List) {
    List.clear();
    TRows Q = FDb.Run(PresetColumns + QStringLiteral(" ORDER BY sortorder, id"));
    while (Q.Next())
        List.append(PresetFromRow(Q));
}

int32_t TScheduleStore::AddPreset(const TPreset& P) {
    int32_t SortOrder = P.SortOrder;
    // An order of 0 means append. With orders 0, 1 and 4 in the table the new preset gets 5, and
    // on an empty table COALESCE gives -1 + 1 = 0.
    if (SortOrder == 0)
        SortOrder =
            FDb.Single(QStringLiteral("SELECT COALESCE(MAX(sortorder),-1)+1 FROM presets")).toInt();
    return static_cast<int32_t>(
        FDb.Run(QStringLiteral("INSERT INTO presets(name,format,samplerate,channels,bitrate,"
                               "sortorder) VALUES(:n,:f,:s,:c,:b,:o)"),
                {{":n", P.Name},
                 {":f", FormatToStr(P.Format)},
                 {":s", P.SampleRate},
                 {":c", P.Channels},
                 {":b", P.Bitrate},
                 {":o", SortOrder}})
            .InsertId());
}

void TScheduleStore::UpdatePreset(const TPreset& P) {
    FDb.Run(QStringLiteral("UPDATE presets SET name=:n,format=:f,samplerate=:s,channels=:c,"
                           "bitrate=:b WHERE id=:id"),
            {{":n", P.Name},
             {":f", FormatToStr(P.Format)},
             {":s", P.SampleRate},
             {":c", P.Channels},
             {":b", P.Bitrate},
             {":id", P.Id}});
}

void TScheduleStore::DeletePreset(int32_t Id) {
    FDb.Run(QStringLiteral("DELETE FROM presets WHERE id=:id"), {{":id", Id}});
    // The schema declares no foreign key from schedule to presets, so the hours are cleared here
    // explicitly.
    FDb.Run(QStringLiteral("UPDATE schedule SET preset_id=0 WHERE preset_id=:id"), {{":id", Id}});
}

void TScheduleStore::MovePreset(int32_t Id, int32_t Direction) {
    const QVariant Own =
        FDb.Single(QStringLiteral("SELECT sortorder FROM presets WHERE id=:id"), {{":id", Id}});
    if (!Own.isValid())
        return;
    // A negative Direction looks for the nearest lower order, and any other value for the nearest
    // higher one. For example, with orders 0, 2 and 5, moving the preset at 5 with -1 finds the
    // one at 2, and the two orders are swapped. The strict comparison skips presets that share the
    // same order.
    const QString NeighbourSql =
        Direction < 0 ? QStringLiteral("SELECT id,sortorder FROM presets WHERE sortorder<:o "
                                       "ORDER BY sortorder DESC LIMIT 1")
                      : QStringLiteral("SELECT id,sortorder FROM presets WHERE sortorder>:o "
                                       "ORDER BY sortorder ASC LIMIT 1");
    QVariant NeighbourId;
    QVariant NeighbourOrder;
    {
        // Done reading before writing, so the select holds no lock during the updates.
        TRows Neighbour = FDb.Run(NeighbourSql, {{":o", Own}});
        // When there is no neighbour in that direction, nothing changes.
        if (!Neighbour.Next())
            return;
        NeighbourId = Neighbour.Value(0);
        NeighbourOrder = Neighbour.Value(1);
    }
    const QString Update = QStringLiteral("UPDATE presets SET sortorder=:o WHERE id=:id");
    FDb.Run(Update, {{":o", NeighbourOrder}, {":id", Id}});
    FDb.Run(Update, {{":o", Own}, {":id", NeighbourId}});
}

// When no preset has this Id, P is left unchanged and false is returned.
bool TScheduleStore::GetPreset(int32_t Id, TPreset& P) {
    TRows Q = FDb.Run(PresetColumns + QStringLiteral(" WHERE id=:id"), {{":id", Id}});
    if (!Q.Next())
        return false;
    P = PresetFromRow(Q);
    return true;
}

// An hour with no schedule row yields 0, because toInt of an invalid value gives 0.
int32_t TScheduleStore::GetSchedulePreset(int32_t Day, int32_t Hour) {
    return FDb
        .Single(QStringLiteral("SELECT preset_id FROM schedule WHERE day=:d AND hour=:h"),
                {{":d", Day}, {":h", Hour}})
        .toInt();
}

// Inserts the hour, or updates it when the (day, hour) key already exists.
void TScheduleStore::SetSchedulePreset(int32_t Day, int32_t Hour, int32_t PresetId) {
    FDb.Run(QStringLiteral("INSERT INTO schedule(day,hour,preset_id) VALUES(:d,:h,:p) "
                           "ON CONFLICT(day,hour) DO UPDATE SET preset_id=:p2"),
            {{":d", Day}, {":h", Hour}, {":p", PresetId}, {":p2", PresetId}});
}
