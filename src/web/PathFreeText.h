#pragma once

#include <QString>
#include <QStringList>

// A text of the run (a status line, an error) as a client of the web page may read it: every
// absolute path in it becomes the name of the file or folder it ends in, so that answers name
// files and never show where the server keeps them. Folders (the recordings folder, the
// database's) are recognised whole, blanks in their names included.
QString PathFreeText(QString Text, const QStringList& Folders = {});
