#include "app/UserCommand.h"

#include "app/FolderCommand.h"
#include "app/ProgramArguments.h"
#include "control/accounts/Accounts.h"
#include "data/uData.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes Text to standard output; false when it cannot.
bool Print(const QString& Text) {
    const QByteArray Out = Text.toUtf8();
    return std::fwrite(Out.constData(), 1, size_t(Out.size()), stdout) == size_t(Out.size()) &&
           std::fflush(stdout) == 0;
}

// The system user who runs the command, as the events log names them; through sudo also the
// user who called it.
QString SystemUser() {
    const passwd* Entry = getpwuid(geteuid());
    const QString Name =
        Entry ? QString::fromLocal8Bit(Entry->pw_name) : QStringLiteral("uid %1").arg(geteuid());
    const QString Caller = qEnvironmentVariable("SUDO_USER");
    if (Caller.isEmpty() || Caller == Name)
        return Name;
    return QStringLiteral("%1 (via sudo door %2)").arg(Name, Caller);
}

// The terminal's settings from before its echo was turned off, for a signal to put back.
termios SavedTerminal;

extern "C" void RestoreTerminalAndDie(int Signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

// Turns the terminal's echo off for its lifetime; an interrupt meanwhile turns it back on.
class TNoEcho {
public:
    TNoEcho() {
        FActive = tcgetattr(STDIN_FILENO, &SavedTerminal) == 0;
        if (!FActive)
            return;
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(Signal, RestoreTerminalAndDie);
        termios Quiet = SavedTerminal;
        Quiet.c_lflag &= ~tcflag_t(ECHO);
        Quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet);
    }
    ~TNoEcho() {
        if (!FActive)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
        for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(Signal, SIG_DFL);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    bool FActive = false;
};

// One line of standard input without its newline, read a byte at a time so that no buffer but
// the password's own holds it; none at the end of the input.
std::optional<TPassword> ReadLine() {
    TPassword Line;
    char Byte = 0;
    bool Any = false;
    while (true) {
        const ssize_t Got = read(STDIN_FILENO, &Byte, 1);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            break;
        Any = true;
        if (Byte == '\n')
            return Line;
        Line.Append(Byte);
    }
    if (!Any)
        return std::nullopt;
    return Line;
}

// The password of the account to add: asked twice without echo on a terminal, else the first
// line of standard input. Sets Error (Dutch) and returns none when there is none or the two
// differ.
std::optional<TPassword> ReadNewPassword(QString& Error) {
    if (!isatty(STDIN_FILENO)) {
        std::optional<TPassword> Password = ReadLine();
        if (!Password)
            Error = QStringLiteral("Er staat geen wachtwoord op de standaardinvoer.");
        return Password;
    }
    const TNoEcho Quiet;
    std::fputs("Wachtwoord: ", stderr);
    std::optional<TPassword> First = ReadLine();
    if (!First) {
        Error = QStringLiteral("Er is geen wachtwoord gegeven.");
        return std::nullopt;
    }
    if (const QString Refused = PasswordError(*First); !Refused.isEmpty()) {
        Error = Refused;
        return std::nullopt;
    }
    std::fputs("Nogmaals: ", stderr);
    const std::optional<TPassword> Second = ReadLine();
    if (!Second || !(*First == *Second)) {
        Error = QStringLiteral("De twee wachtwoorden verschillen.");
        return std::nullopt;
    }
    return First;
}

// The accounts as a table: name, role, when it was made and when it last signed in.
QString UsersTable(const QVector<TUserRow>& Users) {
    if (Users.isEmpty())
        return QStringLiteral("Er zijn geen accounts.\n");
    QList<QStringList> Rows{{QStringLiteral("Naam"), QStringLiteral("Rol"),
                             QStringLiteral("Aangemaakt"), QStringLiteral("Laatst aangemeld")}};
    for (const TUserRow& User : Users) {
        const std::optional<TUserRole> Role = UserRoleFromName(User.Role);
        Rows << QStringList{
            User.Name, Role ? UserRoleDutchName(*Role) : User.Role, DateTimeText(User.CreatedAt),
            User.LastLoginAt.isValid() ? DateTimeText(User.LastLoginAt) : QStringLiteral("nooit")};
    }
    QVector<qsizetype> Widths(Rows.first().size(), 0);
    for (const QStringList& Row : Rows)
        for (qsizetype Col = 0; Col < Row.size(); ++Col)
            Widths[Col] = std::max(Widths[Col], Row[Col].size());
    QString Text;
    for (const QStringList& Row : Rows) {
        QStringList Cells;
        for (qsizetype Col = 0; Col < Row.size(); ++Col)
            Cells << (Col + 1 < Row.size() ? Row[Col].leftJustified(Widths[Col]) : Row[Col]);
        Text += Cells.join(QStringLiteral("  ")) + u'\n';
    }
    return Text;
}

int AddUser(const QString& DbPath, const QString& Name, TUserRole Role) {
    QString Error;
    const std::optional<TPassword> Password = ReadNewPassword(Error);
    if (!Password)
        return CommandFailed(Error);
    if (const QString Refused = PasswordError(*Password); !Refused.isEmpty())
        return CommandFailed(Refused);
    const QDateTime Now = QDateTime::currentDateTime();
    TLogData Data(DbPath);
    if (!Data.AddUser({Name, UserRoleName(Role), HashPassword(*Password), Now, QDateTime()},
                      UserAddedEvent(Name, Role, SystemUser(), Now)))
        return CommandFailed(QStringLiteral("Er is al een account met de naam %1.").arg(Name));
    return Print(QStringLiteral("Account %1 (%2) toegevoegd.\n").arg(Name, UserRoleDutchName(Role)))
               ? 0
               : 1;
}

int RemoveUser(const QString& DbPath, const QString& Name) {
    TLogData Data(DbPath);
    if (!Data.RemoveUser(Name, UserRemovedEvent(Name, SystemUser(), QDateTime::currentDateTime())))
        return CommandFailed(QStringLiteral("Er is geen account met de naam %1.").arg(Name));
    return Print(QStringLiteral("Account %1 verwijderd.\n").arg(Name)) ? 0 : 1;
}

int ListUsers(const QString& DbPath) {
    TLogData Data(DbPath);
    if (!Print(UsersTable(Data.Users())))
        return CommandFailed(
            QStringLiteral("Kan de accounts niet naar de standaarduitvoer schrijven."));
    return 0;
}

} // namespace

int RunUserCommand(int& Argc, char** Argv, const TProgramArguments& Arguments) {
    const QCoreApplication App(Argc, Argv);
    std::optional<TUserRole> Role;
    if (Arguments.UserAdd) {
        if (const QString Refused = UserNameError(*Arguments.UserAdd); !Refused.isEmpty())
            return CommandFailed(Refused);
        Role = UserRoleFromName(*Arguments.Role);
        if (!Role)
            return CommandFailed(QStringLiteral("Onbekende rol %1; kies listener, editor of admin.")
                                     .arg(*Arguments.Role));
    }
    const std::optional<QString> DbPath = CommandDatabasePath(Arguments);
    if (!DbPath)
        return 1;
    try {
        if (Arguments.UserAdd)
            return AddUser(*DbPath, *Arguments.UserAdd, *Role);
        if (Arguments.UserRemove)
            return RemoveUser(*DbPath, *Arguments.UserRemove);
        return ListUsers(*DbPath);
    } catch (const EDatabaseError& E) {
        return CommandFailed(QStringLiteral("De database %1 gaf een fout: %2.")
                                 .arg(*DbPath, QString::fromUtf8(E.what())));
    } catch (const std::runtime_error& E) {
        return CommandFailed(QString::fromUtf8(E.what()));
    }
}
