/*
 * Writes an ALSA configuration that defines the test PCMs and points this process's ALSA and
 * PulseAudio client at files in a temporary folder through environment variables.
 */
#include "support/AlsaTestConfig.h"

#include <QFile>
#include <QTemporaryDir>

QString WriteAlsaTestConfig(const QString& Folder) {
    const QString Path = Folder + QStringLiteral("/vantor-alsa.conf");
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly))
        File.write("pcm.vantor_tone {\n"
                   "  type pulse\n"
                   "  device \"vantor_sine\"\n"
                   "  hint { show on description \"Vantor testtoon\" }\n"
                   "}\n"
                   "pcm.vantor_monitor {\n"
                   "  type pulse\n"
                   "  device \"vantor_null.monitor\"\n"
                   "  hint { show on description \"Vantor monitor\" }\n"
                   "}\n"
                   "pcm_type.vantor_overrun { lib \"" VANTOR_ALSA_OVERRUN_DEVICE "\" }\n"
                   "pcm.vantor_overrun { type vantor_overrun }\n");
    // The list is read in order, so ALSA's stock configuration loads first and the test file adds
    // to it.
    return QStringLiteral("/usr/share/alsa/alsa.conf:") + Path;
}

void UseAlsaTestConfig() {
    // Static, so the folder and its files stay until the process exits, since they are only read
    // later.
    static QTemporaryDir Dir;
    qputenv("ALSA_CONFIG_PATH", WriteAlsaTestConfig(Dir.path()).toUtf8());
    const QString ClientConfig = Dir.path() + QStringLiteral("/client.conf");
    QFile File(ClientConfig);
    if (File.open(QIODevice::WriteOnly))
        File.write("autospawn = no\nenable-shm = no\n");
    qputenv("PULSE_CLIENTCONFIG", ClientConfig.toUtf8());
}
