/*
 * Checks ParseArguments against tables of command lines, one test per group of options. Each case
 * gives the raw arguments as bytes, the fields the parse should fill and the start of the Dutch
 * reason it should refuse with, or "" when the line is sound. Every loop parses, compares the
 * fields, then checks that Error starts with the expected text or is empty. The fields are
 * compared even when an error is expected, so the tables also fix what a refused line still leaves
 * filled in, such as the first of two --data-dir values.
 */
#include "app/ProgramArguments.h"

#include <gtest/gtest.h>

// Every argument is one of ours; anything else is refused with a Dutch reason naming it.
TEST(ProgramArguments, OursAreTakenAnythingElseIsRefused) {
    // The arguments are bytes rather than strings, so cases can hand the parser bytes that are not
    // valid UTF-8, such as "\xff\xfe", and control characters like "\x1b".
    const struct {
        QList<QByteArray> Arguments;
        bool Headless;
        // Left empty when the option is absent or its value is refused. A repeated option keeps
        // its first value: "/a" stays when "/b" follows.
        std::optional<QString> DataDir;
        // Only a prefix is given, so the rest of the reason (the option or value it names) may
        // change without breaking the case.
        const char* Error; // the start of the reason, or "" when the line is sound
    } Cases[] = {
        {{}, false, {}, ""},
        {{"--headless", "--data-dir", "/srv/studio1"}, true, "/srv/studio1", ""},
        {{"--data-dir=/srv/a b", "--headless"}, true, "/srv/a b", ""},
        {{"--data-dir", "relatief/map"}, false, "relatief/map", ""},
        {{"--data-dir", "--headless"}, true, {}, "--data-dir verwacht een map"},
        {{"--data-dir"}, false, {}, "--data-dir verwacht een map"},
        {{"--data-dir="}, false, {}, "--data-dir verwacht een map"},
        {{"--data-dir=-x"}, false, {}, "--data-dir verwacht een map"},
        {{"--data-dir", "/a", "--data-dir", "/b"}, false, "/a", "--data-dir is meer dan eens"},
        {{"--data-dir", "/srv/a\nb"}, false, {}, "De map van --data-dir bevat een regeleinde"},
        {{"--data-dir=/srv/a\rb"}, false, {}, "De map van --data-dir bevat een regeleinde"},
        {{"--data-dir", "/srv/\x1b"}, false, {}, "De map van --data-dir bevat een regeleinde"},
        {{"--data-dir", "/srv/\xff\xfe"}, false, {}, "De map van --data-dir is geen geldige tekst"},
        {{"--headles"}, false, {}, "Onbekende optie: --headles"},
        {{"--headless", "-platform", "offscreen"}, true, {}, "Onbekende optie: -platform"},
        {{"--data-dir", "/a", "/b"}, false, "/a", "Onverwacht argument: /b"},
        {{"headless"}, false, {}, "Onverwacht argument: headless"},
    };
    // The tables are walked in order, and each case is parsed from scratch.
    for (const auto& C : Cases) {
        QStringList Shown;
        // Bytes are decoded only to label the trace. fromUtf8 turns invalid sequences into
        // replacement characters, so the label is always printable text.
        for (const QByteArray& A : C.Arguments)
            Shown << QString::fromUtf8(A);
        SCOPED_TRACE(Shown.join(' ').toStdString());
        // The raw bytes go to the parser as they are; only the trace label above is decoded.
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        EXPECT_EQ(Parsed.Headless, C.Headless);
        EXPECT_EQ(Parsed.DataDir, C.DataDir);
        // Dereferencing the pointer tests its first character, so "" selects the branch that
        // demands no error at all.
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}

// Help and Version can both be set in one line, in either order, and neither counts as an error.
TEST(ProgramArguments, HelpAndVersionAreRecognised) {
    // The order here is the reverse of how the flags are usually written; both must still be
    // recognised.
    const TProgramArguments Parsed = ParseArguments({"--version", "--help"});
    EXPECT_TRUE(Parsed.Help);
    EXPECT_TRUE(Parsed.Version);
    EXPECT_TRUE(Parsed.Error.isEmpty());
}

// --coverage takes its day as given (the ledger checks it), --json only beside it, and neither
// goes with recording without a window.
TEST(ProgramArguments, CoverageTakesItsDay) {
    const struct {
        QList<QByteArray> Arguments;
        // The day is taken as text without checking its form, so "gisteren" is kept. A refused
        // line like "--coverage --json" leaves it empty because --json is not taken as the day.
        std::optional<QString> Day;
        // Json is recorded even when it is refused, e.g. "--json" alone gives true together with
        // its error.
        bool Json;
        const char* Error;
    } Cases[] = {
        {{"--coverage", "2026-03-05"}, "2026-03-05", false, ""},
        {{"--json", "--coverage=2026-03-05", "--data-dir", "/srv/a"}, "2026-03-05", true, ""},
        {{"--coverage", "gisteren"}, "gisteren", false, ""},
        {{"--coverage"}, {}, false, "--coverage verwacht een dag"},
        {{"--coverage", "--json"}, {}, true, "--coverage verwacht een dag"},
        {{"--coverage="}, {}, false, "--coverage verwacht een dag"},
        {{"--coverage", "2026-03-05", "--coverage", "2026-03-06"},
         "2026-03-05",
         false,
         "--coverage is meer dan eens"},
        {{"--json"}, {}, true, "--json hoort bij --coverage"},
        {{"--coverage", "2026-03-05", "--headless"}, "2026-03-05", false, "--coverage gaat niet"},
        {{"--coverage", "2026-03-05", "2026-03-06"}, "2026-03-05", false, "Onverwacht argument"},
    };
    // The trace is set after parsing, which is fine because the parse itself asserts nothing.
    for (const auto& C : Cases) {
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        EXPECT_EQ(Parsed.CoverageDay, C.Day);
        EXPECT_EQ(Parsed.Json, C.Json);
        // Same prefix-or-empty check as in every table of this file.
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}

// The account commands take their name (and --user-add its role) as given, one command at a
// time, beside nothing but --data-dir.
TEST(ProgramArguments, AccountCommandsTakeTheirWords) {
    const struct {
        QList<QByteArray> Arguments;
        // Add, Remove and Role are optional so "not given" is told apart from a given name.
        std::optional<QString> Add;
        std::optional<QString> Remove;
        // List is a plain flag.
        bool List;
        // Role is kept even when it is refused: with --user-list or --user-remove it is still
        // "admin" beside the error.
        std::optional<QString> Role;
        const char* Error;
    } Cases[] = {
        {{"--user-add", "Anna", "--role", "editor"}, "Anna", {}, false, "editor", ""},
        {{"--role=admin", "--user-add=anna de vries", "--data-dir", "/srv/a"},
         "anna de vries",
         {},
         false,
         "admin",
         ""},
        {{"--user-add", "anna", "--role", "baas"}, "anna", {}, false, "baas", ""},
        {{"--user-remove", "anna"}, {}, "anna", false, {}, ""},
        {{"--user-list"}, {}, {}, true, {}, ""},
        {{"--user-add", "--role", "admin"}, {}, {}, false, "admin", "--user-add verwacht een naam"},
        {{"--user-add=", "--role", "admin"},
         {},
         {},
         false,
         "admin",
         "--user-add verwacht een naam"},
        {{"--user-add", "anna"}, "anna", {}, false, {}, "--user-add verwacht een rol"},
        {{"--user-add", "anna", "--role"}, "anna", {}, false, {}, "--role verwacht een rol"},
        {{"--user-add", "anna", "--role", "admin", "--role", "editor"},
         "anna",
         {},
         false,
         "admin",
         "--role is meer dan eens"},
        {{"--user-add", "a", "--user-add", "b", "--role", "admin"},
         "a",
         {},
         false,
         "admin",
         "--user-add is meer dan eens"},
        {{"--user-remove"}, {}, {}, false, {}, "--user-remove verwacht een naam"},
        {{"--user-remove", "ann\xff"}, {}, {}, false, {}, "Wat na --user-remove staat is geen"},
        {{"--user-list", "--role", "admin"}, {}, {}, true, "admin", "--role hoort bij --user-add"},
        {{"--user-remove", "anna", "--role", "admin"},
         {},
         "anna",
         false,
         "admin",
         "--role hoort bij --user-add"},
        {{"--user-list", "--user-remove", "anna"}, {}, "anna", true, {}, "Geef een van"},
        {{"--user-list", "--headless"}, {}, {}, true, {}, "De accountopdrachten gaan niet samen"},
        {{"--user-remove", "anna", "--coverage", "2026-03-05"},
         {},
         "anna",
         false,
         {},
         "De accountopdrachten gaan niet samen"},
        {{"--user-list", "--json"}, {}, {}, true, {}, "--json hoort bij --coverage"},
        {{"--user-list", "anna"}, {}, {}, true, {}, "Onverwacht argument: anna"},
        {{"--user-list", "--clip", "a", "b", "c"}, {}, {}, true, {}, "De accountopdrachten gaan"},
    };
    for (const auto& C : Cases) {
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        // Example: "--user-add --role admin" does not take "--role" as the name, so Add stays
        // empty while Role becomes "admin" and the error asks for a name.
        EXPECT_EQ(Parsed.UserAdd, C.Add);
        EXPECT_EQ(Parsed.UserRemove, C.Remove);
        EXPECT_EQ(Parsed.UserList, C.List);
        // The role is compared as given; "baas" passes here, because the parser does not check
        // roles.
        EXPECT_EQ(Parsed.Role, C.Role);
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}

// --clip takes the three words after it as they are (a time with a blank is one word), and
// goes neither with recording without a window nor with the ledger.
TEST(ProgramArguments, ClipTakesTwoTimesAndAFile) {
    const struct {
        QList<QByteArray> Arguments;
        // Compared as From, To, Target. It is empty when fewer than three words come before the
        // next option.
        std::optional<QStringList> Clip;
        const char* Error;
    } Cases[] = {
        {{"--clip", "2026-03-05 13:59:58", "2026-03-05 14:00:04", "a.wav", "--data-dir", "/srv"},
         QStringList{"2026-03-05 13:59:58", "2026-03-05 14:00:04", "a.wav"},
         ""},
        {{"--clip", "2026-03-05 13:59:58", "2026-03-05 14:00:04"}, {}, "--clip verwacht"},
        {{"--clip", "a", "b", "--headless"}, {}, "--clip verwacht"},
        {{"--clip", "a", "b", "c", "d"}, QStringList{"a", "b", "c"}, "Onverwacht argument: d"},
        {{"--clip", "a", "b", "c", "--headless"}, QStringList{"a", "b", "c"}, "--clip gaat niet"},
        {{"--clip", "a", "b", "c", "--clip", "a", "b", "c"},
         QStringList{"a", "b", "c"},
         "--clip is meer dan eens"},
    };
    for (const auto& C : Cases) {
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        // Asserted first so that Parsed.Clip is only dereferenced when it holds a value; a
        // mismatch ends this test.
        ASSERT_EQ(Parsed.Clip.has_value(), C.Clip.has_value());
        if (C.Clip) {
            // Example: "--clip a b --headless" finds only two words before an option, so Clip
            // stays empty and the reason starts "--clip verwacht".
            EXPECT_EQ((QStringList{Parsed.Clip->From, Parsed.Clip->To, Parsed.Clip->Target}),
                      *C.Clip);
        }
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}

// --verify takes up to two words before the next option, none needed, and goes neither with
// recording without a window nor with the other commands.
TEST(ProgramArguments, VerifyTakesAnOptionalSpan) {
    const struct {
        QList<QByteArray> Arguments;
        // An empty list means --verify was given without words, which differs from not given at
        // all (nullopt).
        std::optional<QStringList> Verify;
        const char* Error;
    } Cases[] = {
        {{"--verify"}, QStringList{}, ""},
        {{"--verify", "--data-dir", "/srv"}, QStringList{}, ""},
        {{"--verify", "2026-03-05"}, QStringList{"2026-03-05"}, ""},
        {{"--verify", "2026-03-05 13:00:00", "2026-03-06", "--data-dir", "/srv"},
         QStringList{"2026-03-05 13:00:00", "2026-03-06"},
         ""},
        {{"--verify", "a", "b", "c"}, QStringList{"a", "b"}, "Onverwacht argument: c"},
        {{"--verify", "--headless"}, QStringList{}, "--verify gaat niet"},
        {{"--verify", "--coverage", "2026-03-05"}, QStringList{}, "--verify gaat niet"},
        {{"--verify", "--verify"}, QStringList{}, "--verify is meer dan eens"},
        {{"--user-list", "--verify"}, QStringList{}, "De accountopdrachten gaan"},
    };
    for (const auto& C : Cases) {
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        // Example: "--verify a b c" keeps the first two words as the span and refuses c as
        // unexpected, with Verify still holding {"a","b"}.
        EXPECT_EQ(Parsed.Verify, C.Verify);
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}

// --devices lists the devices of a data folder's backend and goes with nothing else that acts.
TEST(ProgramArguments, DevicesGoesOnlyWithADataFolder) {
    const struct {
        QList<QByteArray> Arguments;
        // Devices stays true when the line is refused, so the flag is checked apart from the
        // error.
        bool Devices;
        const char* Error;
    } Cases[] = {
        {{"--devices"}, true, ""},
        {{"--devices", "--data-dir", "/srv"}, true, ""},
        {{"--devices", "--headless"}, true, "--devices gaat niet"},
        {{"--verify", "--devices"}, true, "--devices gaat niet"},
        {{"--devices", "--clip", "a", "b", "c.wav"}, true, "--devices gaat niet"},
        {{"--user-list", "--devices"}, true, "De accountopdrachten gaan"},
        {{"--devices", "hw:0"}, true, "Onverwacht argument: hw:0"},
    };
    // Same shape as the loops above: parse, compare the flag, then the error prefix.
    for (const auto& C : Cases) {
        const TProgramArguments Parsed = ParseArguments(C.Arguments);
        SCOPED_TRACE(C.Arguments.join(' ').toStdString());
        // Even "--devices hw:0" sets the flag. The word after it is refused as unexpected, not
        // taken as a device.
        EXPECT_EQ(Parsed.Devices, C.Devices);
        if (*C.Error)
            EXPECT_TRUE(Parsed.Error.startsWith(QString::fromUtf8(C.Error)))
                << Parsed.Error.toStdString();
        else
            EXPECT_TRUE(Parsed.Error.isEmpty()) << Parsed.Error.toStdString();
    }
}
