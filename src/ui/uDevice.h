#pragma once

#include "audio/DeviceList.h"

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;

// The dialog in which the operator picks the recording device among those of the sound backend
// in use, each with its description and its name. It changes nothing itself: after OK the
// caller reads SelectedDevice.
class TfrmDevice : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDevice(QWidget* Parent = nullptr);

    // The number and the name of the selected entry; number -1 without a name when nothing is
    // selected.
    TDeviceChoice SelectedDevice() const;

private:
    void FormCreate();
    // Shows the selected device's name, as [Audio] DeviceName takes it.
    void ShowName();

    QLabel* lblPrompt;
    QComboBox* cboDevice;
    QLabel* lblName;
    TDeviceList FDevices;
    QString FBackend; // whose devices they are: "pulse" or "alsa"
    QPushButton* btnOK;
    QPushButton* btnCancel;
};
