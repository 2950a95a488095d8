/*
 * Implements the account rules: role names, checks on names and passwords, libsodium's Argon2id
 * hashing, and sign-in. A password typed on the page is held in TPassword, judged by PasswordError
 * through CountUtf8, and stored as the text HashPassword returns. SignIn looks the name up in
 * TAccountStore, checks the password against the stored hash (or a fixed hash when the name is
 * unknown), and only then notes the sign-in moment. HashPassword and VerifyPassword each call
 * RequireSodium themselves, so callers need no set-up order. One table of roles serves all of the
 * role-name functions.
 */
#include "control/accounts/Accounts.h"

#include "control/alerts/EventJournal.h"

#include <sodium.h>
#include <stdexcept>
#include <utility>

namespace {

struct TRoleNames {
    TUserRole Role;
    const char* Code;
    const char* Dutch;
};

// The one table behind the code words and the Dutch names; a role left out of it makes NamesOf
// throw.
constexpr TRoleNames RoleNames[] = {
    {TUserRole::Listener, "listener", "luisteraar"},
    {TUserRole::Editor, "editor", "redacteur"},
    {TUserRole::Admin, "admin", "beheerder"},
};

// Throws std::logic_error only for a TUserRole value the table lacks, such as one cast from an
// out-of-range integer.
const TRoleNames& NamesOf(TUserRole Role) {
    for (const TRoleNames& Names : RoleNames)
        if (Names.Role == Role)
            return Names;
    throw std::logic_error("unknown user role");
}

// libsodium is set up once for the whole program, from whichever thread needs it first.
void RequireSodium() {
    // A function-local static is initialised once, thread-safely. sodium_init returns 1 when
    // libsodium is already set up, which also counts as ready. A failure is kept as well, so every
    // later call throws too.
    static const bool Ready = sodium_init() >= 0;
    if (!Ready)
        throw std::runtime_error("De cryptografische bibliotheek libsodium kan niet starten.");
}

// The costs of a hash. The interactive ones (64 MiB, two passes, about a tenth of a second) are
// what libsodium advises for signing in online; the moderate ones would take 256 MiB for each
// sign-in, which several request threads at once could take from the recording on a small
// machine.
constexpr unsigned long long HashOperations = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t HashMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool IsControl(char32_t C) {
    // C0 controls (below U+0020), DEL (U+007F) and the C1 range (U+0080 to U+009F).
    return C < 0x20 || (C >= 0x7f && C <= 0x9f);
}

// The characters of UTF-8 Text, counted without making a copy of it, and whether one is a
// control character; none when Text is no UTF-8.
struct TCharacterCount {
    int Characters = 0;
    bool Control = false;
};

// Decodes each sequence fully so that overlong forms can be refused. The bytes C0 80 decode to 0,
// which is below Least (0x80), so the result is none.
std::optional<TCharacterCount> CountUtf8(std::string_view Text) {
    TCharacterCount Count;
    for (std::size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        int Length = 0;
        char32_t C = 0;
        char32_t Least = 0;
        // The lead byte gives the length: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4; a stray continuation byte or F8 to FF is refused.
        if (Lead < 0x80) {
            Length = 1;
            C = Lead;
        } else if ((Lead & 0xe0) == 0xc0) {
            Length = 2;
            C = Lead & 0x1f;
            Least = 0x80;
        } else if ((Lead & 0xf0) == 0xe0) {
            Length = 3;
            C = Lead & 0x0f;
            Least = 0x800;
        } else if ((Lead & 0xf8) == 0xf0) {
            Length = 4;
            C = Lead & 0x07;
            Least = 0x10000;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (I + Length > Text.size())
            return std::nullopt;
        for (int K = 1; K < Length; ++K) {
            const auto Next = static_cast<unsigned char>(Text[I + K]);
            if ((Next & 0xc0) != 0x80)
                return std::nullopt;
            C = (C << 6) | (Next & 0x3f);
        }
        // Refuses overlong forms, values above U+10FFFF (which F5 to F7 leads produce) and UTF-16
        // surrogate halves.
        if (C < Least || C > 0x10ffff || (C >= 0xd800 && C <= 0xdfff))
            return std::nullopt;
        // Once a control character is seen the flag stays set, but decoding goes on so the rest
        // must still be valid UTF-8.
        Count.Control = Count.Control || IsControl(C);
        ++Count.Characters;
        I += Length;
    }
    return Count;
}

// A hash of a password nobody has, checked against when a name is unknown.
const QString& UnknownUserHash() {
    // Made on the first unknown name and kept, with the same costs as real hashes, so checking
    // against it takes as long as checking a real account.
    static const QString Hash = HashPassword(TPassword("geen account met deze naam"));
    return Hash;
}

} // namespace

bool IsShownAsItReads(char32_t C) {
    // Embeddings and overrides (U+202A to U+202E), isolates (U+2066 to U+2069).
    const bool Reorders = (C >= 0x202a && C <= 0x202e) || (C >= 0x2066 && C <= 0x2069);
    return !IsControl(C) && C != 0x2028 && C != 0x2029 && !Reorders;
}

std::optional<int> CharacterCount(const QString& Text) {
    int Count = 0;
    // Each step counts one character and skips the second unit of a surrogate pair. For "a😀" (3
    // units) the count is 2. A lone low surrogate, or a high one at the end, gives none.
    for (qsizetype I = 0; I < Text.size(); ++I, ++Count) {
        const QChar C = Text.at(I);
        if (C.isHighSurrogate() && I + 1 < Text.size() && Text.at(I + 1).isLowSurrogate())
            ++I;
        else if (C.isSurrogate())
            return std::nullopt;
    }
    return Count;
}

QString UserRoleName(TUserRole Role) {
    return QString::fromLatin1(NamesOf(Role).Code);
}

QString UserRoleDutchName(TUserRole Role) {
    return QString::fromLatin1(NamesOf(Role).Dutch);
}

// Exact and case-sensitive: "Admin" names no role.
std::optional<TUserRole> UserRoleFromName(const QString& Name) {
    for (const TRoleNames& Names : RoleNames)
        if (Name == QLatin1String(Names.Code))
            return Names.Role;
    return std::nullopt;
}

bool MayListen(TUserRole) {
    return true;
}

bool MayEdit(TUserRole Role) {
    return Role == TUserRole::Editor || Role == TUserRole::Admin;
}

bool MaySeeEvents(TUserRole Role) {
    return Role == TUserRole::Admin;
}

TPassword::TPassword() {
    // Append never grows FText past MaxBytes, so this reservation means push_back never
    // reallocates and leaves no old copy in freed memory.
    FText.reserve(MaxBytes);
}

TPassword::TPassword(std::string_view Text) : TPassword() {
    for (const char Byte : Text)
        Append(Byte);
}

TPassword::~TPassword() {
    Wipe();
}

// Other keeps whatever its string still holds after the move, and its own destructor wipes that.
TPassword::TPassword(TPassword&& Other) noexcept
    : FText(std::move(Other.FText)), FTooLong(Other.FTooLong) {}

TPassword& TPassword::operator=(TPassword&& Other) noexcept {
    // Zeroes this password's bytes before the move replaces its buffer.
    Wipe();
    FText = std::move(Other.FText);
    FTooLong = Other.FTooLong;
    Other.Wipe();
    return *this;
}

// A string of 1025 bytes keeps its first 1024 and sets FTooLong.
void TPassword::Append(char Byte) {
    if (FText.size() >= MaxBytes)
        FTooLong = true;
    else
        FText.push_back(Byte);
}

bool TPassword::operator==(const TPassword& Other) const {
    // The sizes are compared first, so sodium_memcmp only reads bytes both buffers hold, in time
    // that does not depend on where they differ.
    return FTooLong == Other.FTooLong && FText.size() == Other.FText.size() &&
           sodium_memcmp(FText.data(), Other.FText.data(), FText.size()) == 0;
}

void TPassword::Wipe() {
    // The whole buffer, also what lies beyond the text, so that no byte of it stays behind.
    FText.resize(FText.capacity());
    sodium_memzero(FText.data(), FText.size());
    FText.clear();
}

QString UserNameError(const QString& Name) {
    if (Name.isEmpty())
        return QStringLiteral("De naam is leeg.");
    // The surrogate check must come before the length check and before toUcs4, because both need a
    // count or a decoding that an unpaired half would spoil.
    const std::optional<int> Characters = CharacterCount(Name);
    if (!Characters)
        return QStringLiteral("De naam bevat een ongeldig teken (een losse surrogaathelft).");
    if (*Characters > MaxUserNameLength)
        return QStringLiteral("De naam is langer dan %1 tekens.").arg(MaxUserNameLength);
    // trimmed() strips all whitespace, so a name of only tabs is refused here too, before the
    // control-character check.
    if (Name.trimmed().isEmpty())
        return QStringLiteral("De naam bestaat alleen uit spaties.");
    for (const char32_t C : Name.toUcs4()) {
        if (!IsShownAsItReads(C))
            return QStringLiteral("De naam bevat een regeleinde of een ander stuurteken.");
        if (C == u':')
            return QStringLiteral("De naam bevat een dubbelepunt; de webbrowser kan hem dan niet "
                                  "doorgeven.");
    }
    return {};
}

QString PasswordError(const TPassword& Password) {
    // Tested first, because a too-long password holds only its first MaxBytes bytes and would
    // otherwise be judged on those.
    if (Password.TooLong())
        return QStringLiteral("Het wachtwoord is langer dan %1 bytes.").arg(TPassword::MaxBytes);
    const std::optional<TCharacterCount> Count = CountUtf8(Password.View());
    if (!Count)
        return QStringLiteral("Het wachtwoord is geen geldige UTF-8-tekst.");
    if (Count->Control)
        return QStringLiteral("Het wachtwoord bevat een stuurteken (zoals een tab of een "
                              "regelterugloop).");
    // Counted in characters, not bytes: "ëëëë" is 8 bytes but 4 characters, and is refused.
    if (Count->Characters < MinPasswordLength)
        return QStringLiteral("Het wachtwoord heeft minder dan %1 tekens.").arg(MinPasswordLength);
    return {};
}

QString HashPassword(const TPassword& Password) {
    RequireSodium();
    // crypto_pwhash_str_alg writes a zero-terminated ASCII text of at most crypto_pwhash_STRBYTES
    // bytes, so fromLatin1 keeps it unchanged.
    char Hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(Hash, Password.View().data(), Password.View().size(), HashOperations,
                              HashMemory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("Onvoldoende geheugen om het wachtwoord te hashen.");
    return QString::fromLatin1(Hash);
}

bool VerifyPassword(const QString& Hash, const TPassword& Password) {
    RequireSodium();
    // A password over MaxBytes can never match a stored hash, since HashPassword only received
    // PasswordError-approved passwords.
    if (Password.TooLong())
        return false;
    const QByteArray Stored = Hash.toLatin1();
    return crypto_pwhash_str_verify(Stored.constData(), Password.View().data(),
                                    Password.View().size()) == 0;
}

std::optional<TSignedInUser> SignIn(TAccountStore& Data, const QString& Name,
                                    const TPassword& Password, const QDateTime& At) {
    const std::optional<TUserRow> User = Data.FindUser(Name);
    if (!User) {
        // The result is ignored; the call only spends the time a real check would take.
        VerifyPassword(UnknownUserHash(), Password);
        return std::nullopt;
    }
    const std::optional<TUserRole> Role = UserRoleFromName(User->Role);
    // The password is verified before the role is checked, so a stored role no code word matches
    // still costs a full hash.
    if (!VerifyPassword(User->PasswordHash, Password) || !Role)
        return std::nullopt;
    try {
        // The moment is written under the name as stored, not as typed.
        Data.SetLastLogin(User->Name, At);
    } catch (const EDatabaseBusy&) {
        // The moment is a note, not the sign-in: another program's write lock keeps no one out
        // whose password is right, and the next sign-in notes its own moment.
    }
    return TSignedInUser{User->Name, *Role};
}

TEventRow UserAddedEvent(const QString& Name, TUserRole Role, const QString& Who,
                         const QDateTime& At) {
    // The account name, the Dutch role name and Who fill %1, %2 and %3 in that order.
    return {At, TEventWord::Notice, EventKind::Account,
            QStringLiteral("Account %1 (%2) toegevoegd door %3.")
                .arg(Name, UserRoleDutchName(Role), Who),
            QString()};
}

// The same event shape as UserAddedEvent, without the role.
TEventRow UserRemovedEvent(const QString& Name, const QString& Who, const QDateTime& At) {
    return {At, TEventWord::Notice, EventKind::Account,
            QStringLiteral("Account %1 verwijderd door %2.").arg(Name, Who), QString()};
}
