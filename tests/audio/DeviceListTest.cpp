/*
 * Checks device listing against a scripted backend: each call rebuilds the list in device-number
 * order, marks disabled devices in their text, keeps the backend's names, and leaves it empty once
 * the sound server is down.
 */
#include "audio/DeviceList.h"
#include "soundlib/ScriptedBackend.h"

#include <gtest/gtest.h>

TEST(DeviceList, ListsEveryDeviceInNumberOrderAndMarksDisabledOnes) {
    soundlib::InstallScriptedBackend(
        {.Devices = {{"Microfoon", true}, {"Lijningang", false}, {"Monitor van uitvoer", true}}});
    // A stale entry beforehand shows that listing replaces the list instead of appending to it.
    TDeviceList List = {{"oud", 7}};
    // Listing twice shows that a second call neither doubles nor shifts the entries.
    for (int Call = 0; Call < 2; ++Call) {
        ListRecordDevices(List);
        ASSERT_EQ(List.size(), 3) << "call " << Call;
        EXPECT_EQ(List[0].Text, "Microfoon");
        EXPECT_EQ(List[1].Text, "Lijningang (uitgeschakeld)");
        EXPECT_EQ(List[2].Text, "Monitor van uitvoer");
        for (int I = 0; I < 3; ++I) {
            EXPECT_EQ(List[I].Value, I);
            EXPECT_EQ(List[I].Name, QStringLiteral("scripted.%1").arg(I)) << "the backend's name";
        }
        EXPECT_EQ(DeviceBackendKind(), "scripted");
    }
    soundlib::SetScriptedServerUp(false);
    ListRecordDevices(List);
    EXPECT_TRUE(List.isEmpty()) << "no sound server: no devices, nothing reported";
}
