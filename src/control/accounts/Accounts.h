#pragma once

#include "data/uData.h"

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The accounts of the web page: their roles, the rules for names and passwords, and how a
// password is kept (an Argon2id hash, never the password) and checked.

// What an account may do. A listener finds, plays, downloads and clips recordings; an editor
// also edits their title and persons; an admin also sees the events.
enum class TUserRole { Listener, Editor, Admin };

// The role's code word as stored ("listener", "editor", "admin") and its Dutch name.
QString UserRoleName(TUserRole Role);
QString UserRoleDutchName(TUserRole Role);
// The role a code word names; none for any other text.
std::optional<TUserRole> UserRoleFromName(const QString& Name);

// What a role may do on the web page: find, play, download and clip recordings (every role),
// edit their title and persons, see the events.
bool MayListen(TUserRole Role);
bool MayEdit(TUserRole Role);
bool MaySeeEvents(TUserRole Role);

// A password as typed, in UTF-8. It lives in one buffer, reserved up front so that growing never
// leaves a copy behind, and wiped when it goes; it cannot be copied.
class TPassword {
public:
    // The most bytes a password may have; a longer one is refused, not cut.
    static constexpr std::size_t MaxBytes = 1024;

    TPassword();
    explicit TPassword(std::string_view Text);
    ~TPassword();
    TPassword(TPassword&& Other) noexcept;
    TPassword& operator=(TPassword&& Other) noexcept;
    TPassword(const TPassword&) = delete;
    TPassword& operator=(const TPassword&) = delete;

    // Adds a byte; one past MaxBytes is dropped and marks the password too long.
    void Append(char Byte);
    std::string_view View() const { return FText; }
    bool TooLong() const { return FTooLong; }
    bool operator==(const TPassword& Other) const;

private:
    void Wipe();

    std::string FText;
    bool FTooLong = false;
};

// Whether C may stand in a text that the page shows and the events log keeps: no control
// character, no line or paragraph separator, and no bidirectional embedding, override or
// isolate, which would make what follows it show in another order than it reads.
bool IsShownAsItReads(char32_t C);
// How many characters Text holds, each counted once however many UTF-16 units it takes (an
// emoji is one); none when Text holds an unpaired surrogate, which is no character.
std::optional<int> CharacterCount(const QString& Text);

// The most characters an account name may have.
constexpr int MaxUserNameLength = 64;
// The fewest characters a password may have.
constexpr int MinPasswordLength = 8;

// Why Name cannot be an account's name, in Dutch; empty when it can. A name has 1 to 64
// characters, not all spaces, only characters shown as they read, and no ':' (which ends the
// name in the web browser's sign-in).
QString UserNameError(const QString& Name);
// Why Password cannot be a password, in Dutch; empty when it can: it must be UTF-8 (as the web
// browser sends it) of at least 8 characters and at most MaxBytes bytes, without control
// characters (a carriage return from a file would otherwise end up in it unseen).
QString PasswordError(const TPassword& Password);

// The text to store for Password: libsodium's Argon2id hash with its salt and costs,
// "$argon2id$v=19$m=65536,t=2,p=1$...". Throws std::runtime_error when the memory for it cannot be
// had.
QString HashPassword(const TPassword& Password);
// Whether Password is the one Hash was made of; false as well for a text that is no such hash,
// and for a password too long to have been made one.
bool VerifyPassword(const QString& Hash, const TPassword& Password);

// An account that signed in: its name as stored (which may differ in case from the one typed)
// and its role.
struct TSignedInUser {
    QString Name;
    TUserRole Role;
};

// Signs the account Name in with Password at At, through Data: the account when it exists, the
// password is its own and its role is known, after noting At as its last sign-in (not noted
// while another program holds the write lock); none otherwise, after as much work as a known
// name takes, so that the time taken does not tell which names exist. Throws EDatabaseError
// when the database cannot be read, or the moment not written for another reason than a lock.
std::optional<TSignedInUser> SignIn(TAccountStore& Data, const QString& Name,
                                    const TPassword& Password, const QDateTime& At);

// The events log texts of an account Name (with Role) that the system user Who added or removed.
TEventRow UserAddedEvent(const QString& Name, TUserRole Role, const QString& Who,
                         const QDateTime& At);
TEventRow UserRemovedEvent(const QString& Name, const QString& Who, const QDateTime& At);
