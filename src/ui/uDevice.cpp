/*
 * Fills the device dialog from ListRecordDevices and preselects the device the configuration
 * names. A label under the box shows the chosen device's full name, elided in the middle to fit.
 * Each item carries its number as data and its name as tooltip. FDevices stays index-aligned with
 * the box, which ShowName and SelectedDevice both rely on.
 */
#include "ui/uDevice.h"

#include "audio/DeviceList.h"
#include "base/uConfig.h"
#include "ui/FormControls.h"
#include "ui/UiFont.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

TfrmDevice::TfrmDevice(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("frmDevice"));
    setWindowTitle(QStringLiteral("Opname-apparaat"));
    setFont(UiFont(12));
    setFixedSize(409, 153);

    lblPrompt =
        NewLabel(this, "lblPrompt", 16, 16, QStringLiteral("Selecteer het opname-apparaat:"));
    cboDevice = new QComboBox(this);
    cboDevice->setObjectName(QStringLiteral("cboDevice"));
    // The box takes its natural height for the 12-point font.
    cboDevice->setGeometry(16, 40, 377, cboDevice->sizeHint().height());
    lblName = NewLabel(this, "lblName", 16, 76, QString());
    // ShowName measures its room from this width, so the width must be fixed before any text is
    // set.
    lblName->setFixedWidth(377);
    btnOK = NewButton(this, "btnOK", QStringLiteral("OK"), {221, 112, 82, 27});
    btnOK->setDefault(true);
    btnCancel = NewButton(this, "btnCancel", QStringLiteral("Annuleren"), {311, 112, 82, 27});
    connect(cboDevice, &QComboBox::currentIndexChanged, this, &TfrmDevice::ShowName);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(cboDevice, btnOK);
    setTabOrder(btnOK, btnCancel);
    cboDevice->setFocus();

    // Runs last, because selecting an entry calls ShowName, which needs lblName.
    FormCreate();
}

void TfrmDevice::FormCreate() {
    ListRecordDevices(FDevices);
    FBackend = DeviceBackendKind();
    for (const TDeviceEntry& Entry : FDevices) {
        cboDevice->addItem(Entry.Text, Entry.Value);
        cboDevice->setItemData(cboDevice->count() - 1, Entry.Name, Qt::ToolTipRole);
    }
    // The stored name counts before the number, as it does when recording. A stored device that
    // is not in the list (the default device -1, or a device that has gone) falls back to the
    // first device.
    const QString Name = Config->RecordDeviceName();
    const auto Named = std::find_if(FDevices.begin(), FDevices.end(),
                                    [&Name](const TDeviceEntry& E) { return E.Name == Name; });
    // Example: a stored name that is not listed, with stored number 3, finds the item whose data
    // is 3. When neither is found, Match is -1 and the first item is chosen, or none when the list
    // is empty.
    const int Match = !Name.isEmpty() && Named != FDevices.end()
                          ? static_cast<int>(Named - FDevices.begin())
                          : cboDevice->findData(Config->RecordDevice());
    cboDevice->setCurrentIndex(Match >= 0 ? Match : (cboDevice->count() > 0 ? 0 : -1));
    ShowName();
}

void TfrmDevice::ShowName() {
    const int Index = cboDevice->currentIndex();
    if (Index < 0 || Index >= FDevices.size()) {
        lblName->clear();
        return;
    }
    const QString Via = FBackend == QStringLiteral("alsa") ? QStringLiteral("ALSA")
                                                           : QStringLiteral("geluidsserver");
    const QString Name = FDevices[Index].Name;
    const QString Text = QStringLiteral("Naam: %1 (%2)");
    // A sound server's source names run long: the middle of the name gives way, the whole name
    // is the tooltip.
    const QFontMetrics Metrics = lblName->fontMetrics();
    // Room is the label's width minus what the text takes with an empty name, so the name gets
    // exactly what is left.
    const int Room = lblName->width() - Metrics.horizontalAdvance(Text.arg(QString(), Via));
    lblName->setText(Text.arg(Metrics.elidedText(Name, Qt::ElideMiddle, Room), Via));
    lblName->setToolTip(Name);
}

TDeviceChoice TfrmDevice::SelectedDevice() const {
    const int Index = cboDevice->currentIndex();
    // Index is -1 when the list is empty or nothing is selected.
    if (Index < 0 || Index >= FDevices.size())
        return {};
    return {FDevices[Index].Value, FDevices[Index].Name};
}
