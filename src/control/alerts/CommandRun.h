#pragma once

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

class QProcess;

// ISO 8601 with the offset from UTC, for example "2026-03-05T14:00:03+01:00"; "+00:00" in UTC,
// where Qt would write "Z". The form of every moment an operator's command gets.
QString IsoWithOffset(const QDateTime& Moment);

// How one run of an operator's command ended.
struct TCommandOutcome {
    enum class TEnd {
        Exited,        // it ran and exited with ExitCode
        NotFound,      // no such program
        NotExecutable, // Program names something that cannot be started
        TimedOut,      // still running at the time limit: killed
        Crashed,       // ended by a signal
    };
    TEnd End = TEnd::Exited;
    int ExitCode = 0;
    // The program as given; for NotExecutable, the file it was found as.
    QString Program;

    bool Succeeded() const { return End == TEnd::Exited && ExitCode == 0; }
};

// How a run of the command Noun names ("Alarmopdracht", "Archiefopdracht") ended, in Dutch;
// TimeLimit is the limit it ran under.
QString CommandOutcomeText(const QString& Noun, const TCommandOutcome& Outcome,
                           std::chrono::milliseconds TimeLimit);

// One run of an operator's command: started directly with its arguments, never through a
// shell, with Environment added to the program's own, its output going where the program's
// goes and nothing on its standard input. It runs in a process group of its own, so that the
// time limit ends whatever it started too. Lives on the thread that made it; nothing here waits
// for the command.
class TCommandRun : public QObject {
    Q_OBJECT
public:
    TCommandRun(const QString& Program, const QStringList& Arguments,
                const QProcessEnvironment& Environment, std::chrono::milliseconds TimeLimit,
                QObject* Parent = nullptr);
    // Kills a run that still goes on, with its process group; Ended does not follow then.
    ~TCommandRun() override;

    // Starts the run; Ended follows once, perhaps before Start returns (a program that cannot
    // be started).
    void Start();

signals:
    void Ended(const TCommandOutcome& Outcome);

private:
    void Finish(TCommandOutcome::TEnd End, int ExitCode = 0);

    QString FProgram;
    QProcess* FProcess;
    bool FTimedOut = false;
    bool FEnded = false;
};
