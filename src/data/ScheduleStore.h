#pragma once

#include "base/uTypes.h"
#include "data/DbConnection.h"

#include <cstdint>

// The presets and the weekly schedule that names one of them for each hour.
class TScheduleStore {
public:
    explicit TScheduleStore(TDbConnection& Db) : FDb(Db) {}

    void LoadPresets(TPresetList& List);
    int32_t AddPreset(const TPreset& P);
    void UpdatePreset(const TPreset& P);
    // Removes the preset and clears the hours that named it.
    void DeletePreset(int32_t Id);
    void MovePreset(int32_t Id, int32_t Direction);
    bool GetPreset(int32_t Id, TPreset& P);
    // Adds the two default presets when there is none.
    void SeedDefaultPresets();

    int32_t GetSchedulePreset(int32_t Day, int32_t Hour);
    void SetSchedulePreset(int32_t Day, int32_t Hour, int32_t PresetId);

private:
    TDbConnection& FDb;
};
