/*
 * Keeps a note in the data folder that names the file made ahead, written through QSaveFile so
 * that a half-written note never replaces a whole one. At start-up it removes that file when no
 * log row names it and it holds no audio.
 */
#include "control/recording/PreparedFile.h"

#include "audio/FileRepair.h"
#include "data/uData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TPreparedFile::TPreparedFile(const QString& DataFolder)
    : FNotePath(QDir(DataFolder).filePath(QString::fromLatin1(NoteName))) {}

void TPreparedFile::Note(const QString& Path) {
    QSaveFile Note(FNotePath);
    if (Note.open(QIODevice::WriteOnly)) {
        Note.write(Path.toUtf8());
        Note.commit();
    }
}

void TPreparedFile::Forget() {
    QFile::remove(FNotePath);
}

bool TPreparedFile::RemoveLeftBehind(TLogData& Data) {
    QFile Note(FNotePath);
    if (!Note.open(QIODevice::ReadOnly))
        return false;
    const QString Path = QString::fromUtf8(Note.readAll());
    Note.close();
    // An empty note names nothing, and the log is asked before the file is read.
    const bool Remove = !Path.isEmpty() && !Data.IsLogged(Path) && HoldsNoAudio(Path);
    const bool Removed = Remove && QFile::remove(Path);
    // The note goes whether or not the file was removed.
    Forget();
    return Removed;
}
