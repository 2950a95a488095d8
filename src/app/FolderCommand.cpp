#include "app/FolderCommand.h"

#include "app/ProgramArguments.h"
#include "base/DataFolder.h"
#include "base/uConfig.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

int CommandFailed(const QString& Text) {
    std::fprintf(stderr, "Fout: %s\n", Text.toUtf8().constData());
    return 1;
}

std::optional<QString> CommandDatabasePath(const TProgramArguments& Arguments) {
    // A fresh install has neither until its first start; the operator learns what to do.
    const QString NeverRan = QStringLiteral(
        "Het programma heeft in deze map nog niet gedraaid; start het daar eerst één keer.");
    // A mistyped folder is not made: it has no log to read.
    if (Arguments.DataDir && !QFileInfo(*Arguments.DataDir).isDir()) {
        CommandFailed(QStringLiteral("De map %1 bestaat niet.").arg(*Arguments.DataDir));
        return std::nullopt;
    }
    // Nothing is written: a folder without a settings file is one the program never ran in.
    const QString Folder = ChooseDataFolder(Arguments.DataDir).Path;
    if (!QFileInfo::exists(Folder + SettingsFileName)) {
        CommandFailed(QStringLiteral("Er is geen instellingenbestand %1. %2")
                          .arg(Folder + SettingsFileName, NeverRan));
        return std::nullopt;
    }
    const TConfig Settings(Folder);
    if (!Settings.Warning().isEmpty())
        std::fprintf(stderr, "Let op: %s\n", Settings.Warning().toUtf8().constData());
    const QString DbPath = Settings.DatabasePath();
    if (!QFileInfo(DbPath).isFile()) {
        CommandFailed(QStringLiteral("Er is geen database %1. %2").arg(DbPath, NeverRan));
        return std::nullopt;
    }
    return DbPath;
}

QString CommandRootFolder(const TProgramArguments& Arguments) {
    return TConfig(ChooseDataFolder(Arguments.DataDir).Path).RootFolder();
}

QDate DayFromText(const QString& Text) {
    static const QRegularExpression Shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return Shape.match(Text).hasMatch() ? QDate::fromString(Text, Qt::ISODate) : QDate();
}
