/*
 * Reads and writes the program's settings file through one table of keys. Each key pairs a section
 * and a name with functions that take text into a TConfig field, turn the field back into text,
 * and tell whether it holds its default. Load walks the table over an existing file, keeps a
 * field's value when its text is rejected, and gathers Dutch warnings in FWarning. A missing file
 * is created by Save instead. Save re-reads the file, sets each key's text and writes the file
 * back, so its other content stays. Helpers for whole numbers, address text, folder paths and
 * range checks sit beside the table.
 */
#include "base/uConfig.h"

#include "base/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

std::unique_ptr<TConfig> Config;

std::optional<int32_t> WholeNumber(const QString& Text) {
    bool Ok = false;
    // toInt fails on any non-digit and on overflow, so " 42 " gives 42, while "4x" and
    // "3000000000" give none.
    const int32_t Value = Text.trimmed().toInt(&Ok, 10);
    return Ok ? std::optional<int32_t>(Value) : std::nullopt;
}

std::optional<QString> IpAddressText(const QString& Text) {
    const QByteArray Address = Text.toLatin1();
    if (Text.size() != Address.size())
        return std::nullopt;
    in_addr V4{};
    in6_addr V6{};
    // INET6_ADDRSTRLEN is large enough for the text of either family, and the zeroed buffer keeps
    // the result NUL-terminated.
    char Canonical[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, Address.constData(), &V4) == 1)
        inet_ntop(AF_INET, &V4, Canonical, sizeof Canonical);
    else if (inet_pton(AF_INET6, Address.constData(), &V6) != 1)
        return std::nullopt;
    else if (IN6_IS_ADDR_V4MAPPED(&V6))
        inet_ntop(AF_INET, &V6.s6_addr[12], Canonical, sizeof Canonical);
    else
        inet_ntop(AF_INET6, &V6, Canonical, sizeof Canonical);
    return QString::fromLatin1(Canonical);
}

QString WithTrailingDelimiter(QString Folder) {
    // Only a missing slash is added: "/opt/x" becomes "/opt/x/", and "/opt/x/" is returned
    // unchanged.
    if (!Folder.endsWith(u'/'))
        Folder += u'/';
    return Folder;
}

QString AppDir() {
    // /proc/self/exe is the Linux link to the running executable; canonicalFilePath resolves it,
    // and absolutePath then drops the file name.
    const QString Exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return WithTrailingDelimiter(QFileInfo(Exe).absolutePath());
}

QString SilenceSettingsError(int32_t SilenceSeconds, int32_t SilenceLevel) {
    // The seconds are checked first, so when both values are out of range only the seconds message
    // is returned. The bounds are inclusive: 0 and 86400 pass, 86401 fails.
    if (SilenceSeconds < 0 || SilenceSeconds > TAlarmSettings::MaxSilenceSeconds)
        return QStringLiteral("De stilteduur moet tussen 0 en %1 seconden liggen (0 zet de "
                              "stiltedetectie uit).")
            .arg(TAlarmSettings::MaxSilenceSeconds);
    // -100 and -1 pass; 0 and -101 fail.
    if (SilenceLevel < TAlarmSettings::MinSilenceLevel ||
        SilenceLevel > TAlarmSettings::MaxSilenceLevel)
        return QStringLiteral("Het stilteniveau moet tussen %1 en %2 dBFS liggen.")
            .arg(TAlarmSettings::MinSilenceLevel)
            .arg(TAlarmSettings::MaxSilenceLevel);
    return {};
}

QString RetentionSettingsError(int32_t KeepDays, int32_t MinFreeMB) {
    // Checked in the same order as the silence values: days first, then free space, each with
    // inclusive bounds.
    if (KeepDays < 0 || KeepDays > TRetentionSettings::MaxKeepDays)
        return QStringLiteral("Het aantal dagen moet tussen 0 en %1 liggen (0 zet het "
                              "opruimen op leeftijd uit).")
            .arg(TRetentionSettings::MaxKeepDays);
    if (MinFreeMB < 0 || MinFreeMB > TRetentionSettings::MaxMinFreeMB)
        return QStringLiteral("De vrije ruimte moet tussen 0 en %1 MiB liggen (0 zet het "
                              "opruimen op vrije ruimte uit).")
            .arg(TRetentionSettings::MaxMinFreeMB);
    return {};
}

namespace {

using TTextField = QString& (*)(TConfig&);
using TNumberField = int32_t& (*)(TConfig&);
using TFlagField = bool& (*)(TConfig&);

QString FlagText(bool Value) {
    // FlagKey's reader takes these texts back, since any non-zero number counts as true.
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

// One key of the settings file: where it lies, the field that holds it, and how its text is
// read and written.
struct TSettingKey {
    QString Section;
    QString Name;
    // Takes the file's text into the field; false when the text is out of range and the field
    // kept its value.
    std::function<bool(TConfig&, const QString&)> Read;
    // Used by Save for the written value, and by Load's warnings to show the value still in force
    // after a rejected text.
    std::function<QString(TConfig&)> Text;
    // Whether the field holds its default. A key the program added to the five is written only
    // once it differs from its default or the file has it, so that a file of the five keys stays
    // one until the operator chooses otherwise. Empty for the five keys: always written.
    std::function<bool(TConfig&)> IsDefault;
};

// Whether Field holds Default; empty without a default (one of the five keys).
template <class T>
std::function<bool(TConfig&)> HoldsDefault(T& (*Field)(TConfig&), std::optional<T> Default) {
    // An empty function makes Save write the key whether or not the file has it.
    if (!Default)
        return {};
    // Field and Default are captured by value, so the comparison stays valid after this call
    // returns.
    return [Field, Default](TConfig& C) { return Field(C) == *Default; };
}

TSettingKey TextKey(const char* Section, const char* Name, TTextField Field,
                    std::optional<QString> Default = {}) {
    return {QString::fromLatin1(Section), QString::fromLatin1(Name),
            [Field](TConfig& C, const QString& Text) {
                // Any text is accepted, so a text key never produces a warning for its range.
                Field(C) = Text;
                return true;
            },
            [Field](TConfig& C) { return Field(C); }, HoldsDefault(Field, Default)};
}

// A number of the five keys: the integer rule of the settings file; anything else keeps the
// field's value.
TSettingKey IntegerKey(const char* Section, const char* Name, TNumberField Field) {
    return {QString::fromLatin1(Section),
            QString::fromLatin1(Name),
            [Field](TConfig& C, const QString& Text) {
                // The field's current value is passed as the fallback, which is how text that is
                // not a number leaves the field unchanged.
                Field(C) = ParseIniInteger(Text, Field(C));
                return true;
            },
            [Field](TConfig& C) { return QString::number(Field(C)); },
            {}};
}

TSettingKey FlagKey(const char* Section, const char* Name, TFlagField Field,
                    std::optional<bool> Default = {}) {
    return {QString::fromLatin1(Section), QString::fromLatin1(Name),
            [Field](TConfig& C, const QString& Text) {
                // The current flag goes in as 1 or 0 as the fallback; any non-zero result sets the
                // flag.
                Field(C) = ParseIniInteger(Text, Field(C) ? 1 : 0) != 0;
                return true;
            },
            [Field](TConfig& C) { return FlagText(Field(C)); }, HoldsDefault(Field, Default)};
}

// A number of an added section: a whole decimal number that Valid accepts.
TSettingKey RangedKey(const char* Section, const char* Name, TNumberField Field, int32_t Default,
                      std::function<bool(int32_t)> Valid) {
    return {QString::fromLatin1(Section), QString::fromLatin1(Name),
            [Field, Valid](TConfig& C, const QString& Text) {
                const std::optional<int32_t> Value = WholeNumber(Text);
                // A rejected text returns false before the field is touched, which makes Load
                // report it with the kept value.
                if (!Value || !Valid(*Value))
                    return false;
                Field(C) = *Value;
                return true;
            },
            [Field](TConfig& C) { return QString::number(Field(C)); },
            HoldsDefault(Field, std::optional(Default))};
}

// IP addresses separated by commas or blanks; any other text keeps the field's value.
TSettingKey AddressListKey(const char* Section, const char* Name, QStringList& (*Field)(TConfig&)) {
    return {QString::fromLatin1(Section), QString::fromLatin1(Name),
            [Field](TConfig& C, const QString& Text) {
                static const QRegularExpression Separators(QStringLiteral("[,\\s]+"));
                QStringList Addresses;
                for (const QString& Item : Text.split(Separators, Qt::SkipEmptyParts)) {
                    const std::optional<QString> Address = IpAddressText(Item);
                    if (!Address)
                        return false;
                    // The stored text is the form from IpAddressText, not what the file held.
                    Addresses << *Address;
                }
                Field(C) = Addresses;
                return true;
            },
            [Field](TConfig& C) { return Field(C).join(QStringLiteral(", ")); },
            [Field](TConfig& C) { return Field(C).isEmpty(); }};
}

// [Audio] Backend: auto, pulse or alsa, in any case.
TSettingKey BackendKey() {
    // The same table serves both directions, so the names read and the names written cannot drift
    // apart.
    static const std::vector<std::pair<QString, TAudioBackend>> Names = {
        {QStringLiteral("auto"), TAudioBackend::Auto},
        {QStringLiteral("pulse"), TAudioBackend::Pulse},
        {QStringLiteral("alsa"), TAudioBackend::Alsa},
    };
    return {QStringLiteral("Audio"), QStringLiteral("Backend"),
            [](TConfig& C, const QString& Text) {
                for (const auto& [Name, Backend] : Names)
                    if (Text.trimmed().compare(Name, Qt::CaseInsensitive) == 0) {
                        C.SetAudioBackend(Backend);
                        return true;
                    }
                return false;
            },
            [](TConfig& C) {
                for (const auto& [Name, Backend] : Names)
                    if (C.AudioBackend() == Backend)
                        return Name;
                // Reached only if the field holds a value that is not in the table.
                return QString();
            },
            [](TConfig& C) { return C.AudioBackend() == TAudioBackend::Auto; }};
}

} // namespace

// Every key of the settings file, in the order a new file lists them; loading and saving both
// go through this one table.
class TSettingsTable {
public:
    // The table is built on the first call and shared by Load and Save afterwards.
    static const std::vector<TSettingKey>& Keys() {
        // The defaults come from default-constructed structs, so they follow the structs'
        // initializers.
        static const TAlarmSettings Alarm;
        static const TRetentionSettings Retention;
        // The keys built without a default (RootFolder, Database, Device, Input, AutoRecord) are
        // always written; every other key is written only when it differs from its default or the
        // file already has it.
        static const std::vector<TSettingKey> Table = {
            TextKey("Paths", "RootFolder", [](TConfig& C) -> QString& { return C.FRootFolder; }),
            TextKey("Paths", "Database", [](TConfig& C) -> QString& { return C.FDatabasePath; }),
            IntegerKey("Audio", "Device", [](TConfig& C) -> int32_t& { return C.FRecordDevice; }),
            IntegerKey("Audio", "Input", [](TConfig& C) -> int32_t& { return C.FRecordInput; }),
            BackendKey(),
            TextKey(
                "Audio", "DeviceName", [](TConfig& C) -> QString& { return C.FRecordDeviceName; },
                QString()),
            FlagKey("Schedule", "AutoRecord", [](TConfig& C) -> bool& { return C.FAutoRecord; }),
            RangedKey(
                "Alarm", "SilenceSeconds",
                [](TConfig& C) -> int32_t& { return C.FAlarm.SilenceSeconds; },
                Alarm.SilenceSeconds,
                [](int32_t V) {
                    // The seconds are checked together with the default level, which lies in
                    // range, so only the seconds can fail: 90000 fails, 0 passes. The level key
                    // below uses 0 seconds the same way.
                    return SilenceSettingsError(V, TAlarmSettings().SilenceLevel).isEmpty();
                }),
            RangedKey(
                "Alarm", "SilenceLevel",
                [](TConfig& C) -> int32_t& { return C.FAlarm.SilenceLevel; }, Alarm.SilenceLevel,
                [](int32_t V) { return SilenceSettingsError(0, V).isEmpty(); }),
            TextKey(
                "Alarm", "Command", [](TConfig& C) -> QString& { return C.FAlarm.Command; },
                Alarm.Command),
            FlagKey(
                "Alarm", "MinimizeToTray",
                [](TConfig& C) -> bool& { return C.FAlarm.MinimizeToTray; }, Alarm.MinimizeToTray),
            RangedKey(
                "Alarm", "ClockUnsyncedMinutes",
                [](TConfig& C) -> int32_t& { return C.FAlarm.ClockUnsyncedMinutes; },
                Alarm.ClockUnsyncedMinutes,
                [](int32_t V) { return V >= 0 && V <= TAlarmSettings::MaxClockUnsyncedMinutes; }),
            RangedKey(
                "Alarm", "MaxGapSeconds",
                [](TConfig& C) -> int32_t& { return C.FAlarm.MaxGapSeconds; }, Alarm.MaxGapSeconds,
                [](int32_t V) { return V >= 0 && V <= TAlarmSettings::MaxGapSecondsLimit; }),
            RangedKey(
                "Retention", "KeepDays",
                [](TConfig& C) -> int32_t& { return C.FRetention.KeepDays; }, Retention.KeepDays,
                [](int32_t V) { return RetentionSettingsError(V, 0).isEmpty(); }),
            RangedKey(
                "Retention", "MinFreeMB",
                [](TConfig& C) -> int32_t& { return C.FRetention.MinFreeMB; }, Retention.MinFreeMB,
                [](int32_t V) { return RetentionSettingsError(0, V).isEmpty(); }),
            FlagKey(
                "Retention", "KeepAnnotated",
                [](TConfig& C) -> bool& { return C.FRetention.KeepAnnotated; },
                Retention.KeepAnnotated),
            TextKey(
                "Metrics", "Listen", [](TConfig& C) -> QString& { return C.FMetricsListen; },
                QString()),
            TextKey(
                "Archive", "Command", [](TConfig& C) -> QString& { return C.FArchiveCommand; },
                QString()),
            TextKey(
                "Web", "Listen", [](TConfig& C) -> QString& { return C.FWebListen; }, QString()),
            AddressListKey("Web", "TrustedProxies",
                           [](TConfig& C) -> QStringList& { return C.FWebTrustedProxies; }),
        };
        return Table;
    }
};

TConfig::TConfig(const QString& Folder) {
    const QString Dir = WithTrailingDelimiter(Folder);
    // FIniPath must be set before Load, which reads it and may create the file there.
    FIniPath = Dir + SettingsFileName;
    // These defaults are set before Load so that the file's values override them and a new file
    // records them. With Folder "/opt/x", the paths become "/opt/x/Recordings" and
    // "/opt/x/Vantor2026.sqlite".
    FRootFolder = Dir + QStringLiteral("Recordings");
    FDatabasePath = Dir + QStringLiteral("Vantor2026.sqlite");
    Load();
}

void TConfig::Load() {
    TIniFile Ini(FIniPath);
    // A missing file is created from the current fields. A failure becomes the warning rather than
    // an exception, so construction still succeeds.
    if (!Ini.Exists()) {
        try {
            Save();
        } catch (const std::exception& E) {
            FWarning = QString::fromUtf8(E.what());
        }
        return;
    }
    QString Error;
    // With an unreadable file nothing is taken from it, and every field keeps its default.
    if (!Ini.Read(Error)) {
        FWarning = QStringLiteral("Kan instellingenbestand %1 niet lezen: %2. "
                                  "De standaardinstellingen worden gebruikt.")
                       .arg(FIniPath, Error);
        return;
    }
    QStringList Wrong;
    // Keys are read in table order. A key absent from the file leaves its field as it is.
    for (const TSettingKey& Key : TSettingsTable::Keys()) {
        const auto Value = Ini.Value(Key.Section, Key.Name);
        if (!Value)
            continue;
        // Bytes that are no UTF-8 would turn a folder into the name of another one.
        if (!Value->ValidUtf8)
            Wrong << QStringLiteral("[%1] %2 is geen geldige UTF-8-tekst (standaard %3 gebruikt)")
                         .arg(Key.Section, Key.Name, Key.Text(*this));
        else if (!Key.Read(*this, Value->Text))
            Wrong << QStringLiteral("[%1] %2=%3 (standaard %4 gebruikt)")
                         .arg(Key.Section, Key.Name, Value->Text, Key.Text(*this));
    }
    // FWarning is replaced rather than extended, so a clean reload clears an earlier warning.
    QStringList Warnings;
    if (!Wrong.isEmpty())
        Warnings << QStringLiteral("Ongeldige waarden in %1: %2.")
                        .arg(FIniPath, Wrong.join(QStringLiteral(", ")));
    if (const QStringList Repeated = Ini.Repeats(); !Repeated.isEmpty())
        Warnings << QStringLiteral("Dubbele secties of sleutels in %1: %2. De sleutels van een "
                                   "herhaalde sectie worden gelezen als deel van de eerste; staat "
                                   "een sleutel er twee keer, dan geldt de eerste.")
                        .arg(FIniPath, Repeated.join(QStringLiteral(", ")));
    // Warnings are joined by a space; the result is empty when nothing went wrong.
    FWarning = Warnings.join(u' ');
}

void TConfig::Save() {
    // A missing file is not read, and is then created from the table alone.
    TIniFile Ini(FIniPath);
    QString Error;
    // Re-read what the file holds now, so its other sections and comments survive.
    if (Ini.Exists() && !Ini.Read(Error))
        throw std::runtime_error(QStringLiteral("Kan instellingenbestand %1 niet lezen: %2")
                                     .arg(FIniPath, Error)
                                     .toStdString());
    for (const TSettingKey& Key : TSettingsTable::Keys()) {
        // A key with a default that holds it and is absent from the file is skipped. If the file
        // already has the key, it is rewritten even at its default, so the file keeps following
        // the field.
        if (Key.IsDefault && Key.IsDefault(*this) && !Ini.Value(Key.Section, Key.Name))
            continue;
        // The throw comes before Write, so only the in-memory copy has changed and the file on
        // disk stays as it was.
        if (!Ini.SetValue(Key.Section, Key.Name, Key.Text(*this)))
            throw std::runtime_error(
                QStringLiteral("Kan instellingenbestand %1 niet opslaan: de waarde van [%2] %3 "
                               "bevat een regeleinde of een ander stuurteken.")
                    .arg(FIniPath, Key.Section, Key.Name)
                    .toStdString());
    }
    // Every key must be set before this single write.
    if (!Ini.Write(Error))
        throw std::runtime_error(QStringLiteral("Kan instellingenbestand %1 niet opslaan: %2")
                                     .arg(FIniPath, Error)
                                     .toStdString());
}
