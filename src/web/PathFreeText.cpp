#include "web/PathFreeText.h"

#include <QRegularExpression>

namespace {

// The last part of a path that has one: "/srv/opnames/" is "opnames"; "/" stays.
QString LastPart(const QString& Path) {
    const QStringList Parts = Path.split(u'/', Qt::SkipEmptyParts);
    return Parts.isEmpty() ? Path : Parts.last();
}

// Every match of Pattern in Text replaced by its last part.
QString Shorten(const QString& Text, const QRegularExpression& Pattern) {
    QString Out;
    qsizetype Done = 0;
    for (QRegularExpressionMatchIterator It = Pattern.globalMatch(Text); It.hasNext();) {
        const QRegularExpressionMatch Match = It.next();
        Out += Text.mid(Done, Match.capturedStart() - Done) + LastPart(Match.captured());
        Done = Match.capturedEnd();
    }
    return Out + Text.mid(Done);
}

} // namespace

QString PathFreeText(QString Text, const QStringList& Folders) {
    for (const QString& Folder : Folders) {
        QString Plain = Folder;
        while (Plain.size() > 1 && Plain.endsWith(u'/'))
            Plain.chop(1);
        if (Plain.size() > 1)
            Text = Shorten(Text, QRegularExpression(QRegularExpression::escape(Plain) +
                                                    QStringLiteral(R"((?:/[^\s"'<>]*)?)")));
    }
    // A slash that begins a word, not one inside a date or a word ("05/03", "km/h").
    static const QRegularExpression AnyPath(QStringLiteral(R"((?<![\w./~-])/[^\s"'<>(),;]*)"));
    return Shorten(Text, AnyPath);
}
