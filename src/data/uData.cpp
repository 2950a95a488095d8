/*
 * Opens the log database in the way TLogData's open mode chooses, and provides a guard against a
 * missing database and a scope that changes a connection's lock wait for a while.
 */
#include "data/uData.h"

#include "data/Schema.h"

namespace {

TDbConnection::TOpen ConnectionMode(TLogData::TOpen Mode) {
    return Mode == TLogData::TOpen::CreateAndSeed ? TDbConnection::TOpen::Create
                                                  : TDbConnection::TOpen::Existing;
}

} // namespace

TLogData::TLogData(const QString& DbPath, TOpen Mode) : FDb(DbPath, ConnectionMode(Mode)) {
    // The tables are made before the default presets are seeded into them; a connection opened in
    // Existing mode does neither.
    if (Mode == TOpen::CreateAndSeed) {
        CreateSchema(FDb);
        FSchedule.SeedDefaultPresets();
    }
}

TLogData& RequireDatabase(TLogData* Data) {
    if (!Data)
        throw EDatabaseError("Er is geen database geopend.");
    return *Data;
}

TBusyWait::TBusyWait(TLogData& Data, int Milliseconds)
    : FDb(Data.Db()), FChanged(Milliseconds != Unchanged) {
    // With Unchanged nothing is set, and FChanged being false tells the destructor to leave the
    // setting alone.
    if (FChanged)
        FDb.SetBusyTimeout(Milliseconds);
}

TBusyWait::~TBusyWait() {
    if (!FChanged)
        return;
    try {
        // Restores the connection's default wait, not whatever was set before the scope; since a
        // destructor must not throw, an engine error is dropped here.
        FDb.SetBusyTimeout(FDb.DefaultBusyMilliseconds());
    } catch (const EDatabaseError&) {
        // Setting a pragma takes no lock; a connection that refuses it refuses everything.
    }
}
