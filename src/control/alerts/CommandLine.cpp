/*
 * Splits the line in one pass, building Word a character at a time. InWord records that a word has
 * begun, so an empty quoted pair such as '' still yields an empty word.
 */
#include "control/alerts/CommandLine.h"

std::optional<QStringList> SplitCommandLine(const QString& Line) {
    QStringList Words;
    QString Word;
    bool InWord = false;
    for (qsizetype I = 0; I < Line.size(); ++I) {
        const QChar C = Line[I];
        if (C == u' ' || C == u'\t' || C == u'\n') {
            if (InWord)
                Words << std::exchange(Word, QString());
            InWord = false;
            continue;
        }
        InWord = true;
        if (C == u'\\') {
            if (++I == Line.size())
                return std::nullopt;
            Word += Line[I];
        } else if (C == u'\'') {
            const qsizetype End = Line.indexOf(u'\'', I + 1);
            if (End < 0)
                return std::nullopt;
            Word += Line.mid(I + 1, End - I - 1);
            I = End;
        } else if (C == u'"') {
            for (++I;; ++I) {
                if (I == Line.size())
                    return std::nullopt;
                if (Line[I] == u'"')
                    break;
                // Inside double quotes, a backslash is dropped only before one of these four
                // characters. Any other backslash stays in the word.
                if (Line[I] == u'\\' && I + 1 < Line.size() &&
                    QStringView(u"\"\\$`").contains(Line[I + 1]))
                    ++I;
                Word += Line[I];
            }
        } else {
            Word += C;
        }
    }
    if (InWord)
        Words << Word;
    return Words;
}
