/*
 * Builds recording paths from moments read on the local clock: the day folder, the hour-based file
 * name, and a numbered variant for when a name is taken. FreeFileName probes the disk with
 * NumberedFileName until a suffix is free.
 */
#include "control/recording/RecordingNames.h"

#include "base/uConfig.h"

#include <QFileInfo>
#include <algorithm>

QString RecordingFolder(const QString& Root, const QDateTime& Moment) {
    // Converting to local time puts a moment carried in another zone under its local day.
    const QDate D = Moment.toLocalTime().date();
    return WithTrailingDelimiter(Root) +
           QString::asprintf("%04d/%02d/%02d/", D.year(), D.month(), D.day());
}

QString RecordingFileName(const QDateTime& Moment, int32_t Number, TAudioFormat Format) {
    const QDateTime Local = Moment.toLocalTime();
    const QDate D = Local.date();
    return QString::asprintf("%02d%02d%04d%02d%d", D.day(), D.month(), D.year(),
                             Local.time().hour(), Number) +
           FormatToExt(Format);
}

QString NumberedFileName(const QString& FileName, int Suffix) {
    if (Suffix <= 1)
        return FileName;
    // For example, "a.wav" with Suffix 3 becomes "a_3.wav".
    const qsizetype Dot = FileName.lastIndexOf(u'.');
    return QStringLiteral("%1_%2%3").arg(FileName.left(Dot)).arg(Suffix).arg(FileName.mid(Dot));
}

QString FreeFileName(const QString& Folder, const QString& FileName, int& Suffix) {
    for (;; ++Suffix) {
        const QString Candidate = NumberedFileName(FileName, Suffix);
        const QFileInfo Info(Folder + Candidate);
        // A dangling symbolic link is not reported by exists(), so isSymLink keeps its name from
        // being taken.
        if (!Info.exists() && !Info.isSymLink())
            return Candidate;
    }
}

int32_t NextRecNumber(int32_t Logged) {
    // For example, 3 logged gives 4, while 9 or more logged gives 9.
    return std::min<int32_t>(Logged + 1, 9);
}
