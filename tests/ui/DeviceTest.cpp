/*
 * Tests the device dialog against scripted device lists: which entry it preselects from the number
 * and name stored in Config, how entries are labelled, and what SelectedDevice returns. It also
 * checks that keyboard input alone can choose a device and confirm. Each test gets a fresh Config
 * in its own temporary folder, reset afterwards; Devices installs a script that sets only the
 * device list.
 */
#include "base/uConfig.h"
#include "soundlib/ScriptedBackend.h"
#include "ui/uDevice.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class DeviceTest : public testing::Test {
protected:
    QTemporaryDir Dir;

    void SetUp() override { Config = std::make_unique<TConfig>(Dir.path()); }
    void TearDown() override { Config.reset(); }

    static void Devices(std::vector<soundlib::TScriptedDevice> List) {
        soundlib::TScript Script;
        Script.Devices = std::move(List);
        soundlib::InstallScriptedBackend(std::move(Script));
    }
};

} // namespace

// The stored name counts before the stored number; a device the list lacks falls back to the
// first. The selection hands back number and name, and the dialog shows the name.
TEST_F(DeviceTest, ListsEveryDeviceAndPreselectsTheStoredOneOrElseTheFirst) {
    // The scripted backend names devices "scripted.N" by position, as Expected shows. The entry
    // given false is listed with "(uitgeschakeld)" appended.
    Devices({{"Microfoon", true}, {"Lijn-in", false}, {"Monitor", true}});
    struct Case {
        int32_t Stored;
        const char* StoredName;
        int32_t Selected;
    };
    // Stored -1, 3 or 7 falls back to index 0; 1 and 2 are taken as they stand. Name "scripted.2"
    // beats number 0, and "scripted.1" beats the out-of-range 7. The unknown name "scripted.9"
    // falls back to number 1.
    for (const Case C :
         {Case{-1, "", 0}, Case{1, "", 1}, Case{2, "", 2}, Case{3, "", 0}, Case{7, "", 0},
          Case{0, "scripted.2", 2}, Case{7, "scripted.1", 1}, Case{1, "scripted.9", 1}}) {
        Config->SetRecordDevice(C.Stored);
        Config->SetRecordDeviceName(C.StoredName);
        TfrmDevice Dialog;
        auto* Combo = Dialog.findChild<QComboBox*>("cboDevice");
        ASSERT_EQ(Combo->count(), 3);
        EXPECT_EQ(Combo->itemText(0), "Microfoon");
        EXPECT_EQ(Combo->itemText(1), "Lijn-in (uitgeschakeld)");
        EXPECT_EQ(Combo->itemData(2).toInt(), 2);
        const TDeviceChoice Expected{C.Selected, QStringLiteral("scripted.%1").arg(C.Selected)};
        EXPECT_EQ(Dialog.SelectedDevice(), Expected) << "stored " << C.Stored << C.StoredName;
        EXPECT_EQ(Dialog.findChild<QLabel*>("lblName")->text(),
                  QStringLiteral("Naam: %1 (geluidsserver)").arg(Expected.Name));
    }
}

TEST_F(DeviceTest, WithoutDevicesNothingIsSelected) {
    Devices({});
    TfrmDevice Dialog;
    // An empty list leaves the combo with no current item, and SelectedDevice returns a
    // default-constructed choice.
    EXPECT_EQ(Dialog.findChild<QComboBox*>("cboDevice")->currentIndex(), -1);
    EXPECT_EQ(Dialog.SelectedDevice(), TDeviceChoice());
}

TEST_F(DeviceTest, TheKeyboardChoosesADeviceAndConfirms) {
    Devices({{"Microfoon", true}, {"Lijn-in", false}, {"Monitor", true}});
    TfrmDevice Dialog;
    // The keys are sent from inside exec's modal loop. The fresh Config preselects index 0, so two
    // Down keys reach index 2 and Return accepts.
    QTimer::singleShot(0, &Dialog, [&Dialog] {
        QWidget* Combo = Dialog.findChild<QComboBox*>("cboDevice");
        QTest::keyClick(Combo, Qt::Key_Down);
        QTest::keyClick(Combo, Qt::Key_Down);
        QTest::keyClick(&Dialog, Qt::Key_Return);
    });
    // A backstop: if the keys fail to close the dialog within 2 s, it ends with 99, which fails
    // the Accepted check instead of hanging the run.
    QTimer::singleShot(2000, &Dialog, [&Dialog] { Dialog.done(99); });
    EXPECT_EQ(Dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Dialog.SelectedDevice(), (TDeviceChoice{2, "scripted.2"}));
}
