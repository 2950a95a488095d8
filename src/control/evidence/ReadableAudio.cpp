/*
 * Resolves the file and the recordings folder through every link; canonicalFilePath gives an empty
 * string when a file is missing. It then accepts the file only if it lies under the folder and is
 * a regular file. The folder gets a trailing '/' so that a sibling folder sharing its prefix does
 * not count as inside.
 */
#include "control/evidence/ReadableAudio.h"

#include <QFileInfo>

std::optional<QString> ReadableAudio(const QString& Path, const QString& RootFolder) {
    if (Path.isEmpty() || RootFolder.isEmpty())
        return std::nullopt;
    const QString File = QFileInfo(Path).canonicalFilePath();
    const QString Folder = QFileInfo(RootFolder).canonicalFilePath();
    if (File.isEmpty() || Folder.isEmpty())
        return std::nullopt;
    const QString Inside = Folder.endsWith(u'/') ? Folder : Folder + u'/';
    if (!File.startsWith(Inside) || !QFileInfo(File).isFile())
        return std::nullopt;
    return File;
}
