/*
 * Turns the arguments after the program's name into a TProgramArguments in one pass. Each argument
 * is tried first against the three word options, then against the flags and the options with their
 * own takers, and each taker either fills its field or records a Dutch refusal. Only the first
 * refusal is kept, so later arguments are still read but cannot replace the message. After the
 * pass, checks across options refuse combinations such as --json without --coverage, or an account
 * command beside a recording mode. Callers must look at Error first: after a refusal the other
 * fields may be partly filled.
 */
#include "app/ProgramArguments.h"

#include <algorithm>

namespace {

// An option name is compared with a whole argument, or, followed by '=', with its start, so that
// --data-dir MAP and --data-dir=MAP both match.
const QByteArray DataDirOption = "--data-dir";
const QByteArray CoverageOption = "--coverage";
const QByteArray UserAddOption = "--user-add";
const QByteArray UserRemoveOption = "--user-remove";
const QByteArray RoleOption = "--role";
const QByteArray ClipOption = "--clip";
const QByteArray VerifyOption = "--verify";

// Why Folder cannot be the data folder, in Dutch; empty when it can.
QString DataDirError(const QByteArray& Folder) {
    // An empty folder comes from --data-dir at the end of the line, from --data-dir followed by
    // another option, or from --data-dir= with nothing after it. All three get this message.
    if (Folder.isEmpty() || Folder.startsWith('-'))
        return QStringLiteral("--data-dir verwacht een map, bijvoorbeeld --data-dir "
                              "/var/lib/vantor2026/studio1.");
    // The folder is decoded with the system's local 8-bit encoding, the same one that
    // ParseArguments uses to store it in DataDir.
    const QString Text = QString::fromLocal8Bit(Folder);
    // Any character in the Unicode category Other_Control, such as a newline or a tab, refuses the
    // folder.
    for (const QChar C : Text)
        if (C.category() == QChar::Other_Control)
            return QStringLiteral("De map van --data-dir bevat een regeleinde of een ander "
                                  "stuurteken; kies een map zonder.");
    // A name the system's encoding cannot read would become the name of another folder.
    if (Text.toLocal8Bit() != Folder)
        return QStringLiteral("De map van --data-dir is geen geldige tekst in de tekenset van "
                              "het systeem; kies een map met een leesbare naam.");
    // An empty string means the folder is accepted; callers test isEmpty rather than a flag.
    return {};
}

} // namespace

// Each lambda below captures Result by reference and writes into it, so fields are filled in the
// order the options appear on the command line.
TProgramArguments ParseArguments(const QList<QByteArray>& Arguments) {
    TProgramArguments Result;
    // Keeps only the first error. For example, an unknown option after a doubled --data-dir leaves
    // the message about --data-dir.
    const auto Refuse = [&Result](const QString& Error) {
        if (Result.Error.isEmpty())
            Result.Error = Error;
    };
    const auto TakeDataDir = [&](const QByteArray& Folder) {
        // A second --data-dir is refused even when it names the same folder, and the first folder
        // stays in DataDir.
        if (Result.DataDir)
            Refuse(QStringLiteral("--data-dir is meer dan eens gegeven."));
        else if (const QString Error = DataDirError(Folder); !Error.isEmpty())
            Refuse(Error);
        else
            Result.DataDir = QString::fromLocal8Bit(Folder);
    };
    // The day is not checked as a date here; only an empty value or one that starts with '-' is
    // refused.
    const auto TakeCoverageDay = [&](const QByteArray& Day) {
        if (Result.CoverageDay)
            Refuse(QStringLiteral("--coverage is meer dan eens gegeven."));
        else if (Day.isEmpty() || Day.startsWith('-'))
            Refuse(QStringLiteral("--coverage verwacht een dag, bijvoorbeeld --coverage "
                                  "2026-03-05."));
        else
            Result.CoverageDay = QString::fromLocal8Bit(Day);
    };
    // An option's word: the next argument, or what follows its '='. Value is set unless the
    // option was given before; none there is, one that begins with '-', or one the system's
    // encoding cannot read (a name nobody could type again), is refused.
    const auto TakeWord = [&](std::optional<QString>& Value, const QByteArray& Word,
                              const QString& Option, const QString& Example) {
        // The checks run in this order: repetition, then a missing word, then the encoding round
        // trip. Only the first one that fails is reported for this argument.
        if (Value)
            Refuse(QStringLiteral("%1 is meer dan eens gegeven.").arg(Option));
        else if (Word.isEmpty() || Word.startsWith('-'))
            Refuse(QStringLiteral("%1 verwacht %2.").arg(Option, Example));
        else if (QString::fromLocal8Bit(Word).toLocal8Bit() != Word)
            Refuse(QStringLiteral("Wat na %1 staat is geen geldige tekst in de tekenset van het "
                                  "systeem.")
                       .arg(Option));
        else
            Value = QString::fromLocal8Bit(Word);
    };
    const auto NextWord = [&Arguments](qsizetype& I) {
        return I + 1 < Arguments.size() && !Arguments[I + 1].startsWith('-') ? Arguments[++I]
                                                                             : QByteArray();
    };
    // Each entry binds an option name to the Result field it fills, by reference, so
    // TakeWordOption can handle the three options alike. Example completes the "verwacht" message.
    const struct {
        const QByteArray& Option;
        std::optional<QString>& Value;
        QString Example;
    } WordOptions[] = {
        {UserAddOption, Result.UserAdd,
         QStringLiteral("een naam, bijvoorbeeld --user-add anna --role listener")},
        {UserRemoveOption, Result.UserRemove,
         QStringLiteral("een naam, bijvoorbeeld --user-remove anna")},
        {RoleOption, Result.Role, QStringLiteral("een rol: listener, editor of admin")},
    };
    // Returns true when Argument was one of the word options in either form, so the main loop
    // skips its other branches. Only the spaced form moves I, through NextWord.
    const auto TakeWordOption = [&](const QByteArray& Argument, qsizetype& I) {
        for (const auto& W : WordOptions) {
            if (Argument == W.Option) {
                TakeWord(W.Value, NextWord(I), QString::fromLatin1(W.Option), W.Example);
                return true;
            }
            // The '=' form takes everything after the option's '=', which may itself contain '='
            // or be empty; an empty value is refused by TakeWord.
            if (Argument.startsWith(W.Option + '=')) {
                TakeWord(W.Value, Argument.mid(W.Option.size() + 1), QString::fromLatin1(W.Option),
                         W.Example);
                return true;
            }
        }
        return false;
    };
    // The three words after --clip; a time such as "2026-03-05 13:59:58" is one word.
    const auto TakeClip = [&](const QList<QByteArray>& Words) {
        // A repeated --clip keeps the first clip. The three words the repeat took have still been
        // skipped by the main loop.
        if (Result.Clip)
            Refuse(QStringLiteral("--clip is meer dan eens gegeven."));
        else if (Words.size() < 3 || std::any_of(Words.begin(), Words.end(), [](const auto& W) {
                     // Fewer than three words means the line ended early. A word that is empty or
                     // begins with '-' means an option stood where a time or file was expected.
                     return W.isEmpty() || W.startsWith('-');
                 }))
            Refuse(QStringLiteral("--clip verwacht een begin, een einde en een bestand, "
                                  "bijvoorbeeld --clip \"2026-03-05 13:59:58\" \"2026-03-05 "
                                  "14:00:04\" fragment.wav."));
        else
            Result.Clip = TProgramArguments::TClip{QString::fromLocal8Bit(Words[0]),
                                                   QString::fromLocal8Bit(Words[1]),
                                                   QString::fromLocal8Bit(Words[2])};
    };
    // The words after --verify up to the next option, at most two.
    const auto TakeVerify = [&](const QList<QByteArray>& Words) {
        // A repeated --verify keeps the first list. The words the repeat took have still been
        // consumed by the main loop.
        if (Result.Verify) {
            Refuse(QStringLiteral("--verify is meer dan eens gegeven."));
            return;
        }
        // An empty list, rather than none, marks --verify without times, so the caller can tell it
        // apart from no --verify at all.
        Result.Verify = QStringList();
        for (const QByteArray& Word : Words)
            Result.Verify->append(QString::fromLocal8Bit(Word));
    };
    for (qsizetype I = 0; I < Arguments.size(); ++I) {
        const QByteArray& Argument = Arguments[I];
        // Word options are tried first; neither their plain nor their '=' form equals any flag
        // below.
        if (TakeWordOption(Argument, I))
            continue;
        if (Argument == "--help")
            Result.Help = true;
        else if (Argument == "--version")
            Result.Version = true;
        else if (Argument == "--headless")
            Result.Headless = true;
        else if (Argument == DataDirOption)
            TakeDataDir(I + 1 < Arguments.size() && !Arguments[I + 1].startsWith('-')
                            ? Arguments[++I]
                            : QByteArray());
        else if (Argument.startsWith(DataDirOption + '='))
            TakeDataDir(Argument.mid(DataDirOption.size() + 1));
        else if (Argument == CoverageOption)
            TakeCoverageDay(I + 1 < Arguments.size() && !Arguments[I + 1].startsWith('-')
                                ? Arguments[++I]
                                : QByteArray());
        else if (Argument.startsWith(CoverageOption + '='))
            TakeCoverageDay(Argument.mid(CoverageOption.size() + 1));
        else if (Argument == ClipOption) {
            // Takes up to three following words, fewer at the end of the line. They are taken even
            // when they begin with '-', and TakeClip then refuses them.
            TakeClip(Arguments.mid(I + 1, 3));
            I += std::min<qsizetype>(3, Arguments.size() - I - 1);
        } else if (Argument == VerifyOption) {
            QList<QByteArray> Words;
            // Takes at most two words and stops at the end or at an argument beginning with '-'. A
            // third plain word is left to the loop, which refuses it as unexpected.
            while (Words.size() < 2 && I + 1 < Arguments.size() &&
                   !Arguments[I + 1].startsWith('-'))
                Words << Arguments[++I];
            TakeVerify(Words);
        } else if (Argument == "--json")
            Result.Json = true;
        else if (Argument == "--user-list")
            Result.UserList = true;
        else if (Argument == "--devices")
            Result.Devices = true;
        else if (Argument.startsWith('-'))
            Refuse(QStringLiteral("Onbekende optie: %1").arg(QString::fromLocal8Bit(Argument)));
        else
            Refuse(QStringLiteral("Onverwacht argument: %1").arg(QString::fromLocal8Bit(Argument)));
    }
    // These checks run after the whole line is read, so the order of the options does not change
    // their outcome. Each one records a refusal only when no earlier one did.
    if (Result.Json && !Result.CoverageDay)
        Refuse(QStringLiteral("--json hoort bij --coverage."));
    if (Result.CoverageDay && Result.Headless)
        Refuse(QStringLiteral("--coverage gaat niet samen met --headless."));
    if (Result.Clip && (Result.Headless || Result.CoverageDay))
        Refuse(QStringLiteral("--clip gaat niet samen met --headless of --coverage."));
    if (Result.Verify && (Result.Headless || Result.CoverageDay || Result.Clip))
        Refuse(QStringLiteral("--verify gaat niet samen met --headless, --coverage of --clip."));
    if (Result.Devices && (Result.Headless || Result.CoverageDay || Result.Clip || Result.Verify))
        Refuse(QStringLiteral("--devices gaat niet samen met --headless, --coverage, --clip of "
                              "--verify."));
    // Counts the account commands given; two or more are refused.
    if (int(bool(Result.UserAdd)) + int(bool(Result.UserRemove)) + int(Result.UserList) > 1)
        Refuse(QStringLiteral("Geef een van --user-add, --user-remove en --user-list, niet "
                              "meer tegelijk."));
    // Together with the next check, this makes --role and --user-add valid only as a pair.
    if (Result.Role && !Result.UserAdd)
        Refuse(QStringLiteral("--role hoort bij --user-add."));
    if (Result.UserAdd && !Result.Role)
        Refuse(QStringLiteral("--user-add verwacht een rol: --role listener, editor of admin."));
    // IsUserCommand is true for any of --user-add, --user-remove and --user-list.
    if (Result.IsUserCommand() &&
        (Result.Headless || Result.CoverageDay || Result.Clip || Result.Verify || Result.Devices))
        Refuse(QStringLiteral("De accountopdrachten gaan niet samen met --headless, "
                              "--coverage, --clip, --verify of --devices."));
    return Result;
}
