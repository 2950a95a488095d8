#include "control/recording/StatusBoard.h"
#include "control/recording/StatusText.h"
#include "support/SqlHelpers.h"

#include <gtest/gtest.h>

namespace {

// Counts each signal of a board.
struct TSignalCount {
    explicit TSignalCount(TStatusBoard& Board) {
        QObject::connect(&Board, &TStatusBoard::StatusLinesChanged, [this] { ++Lines; });
        QObject::connect(&Board, &TStatusBoard::TroubleChanged, [this] { ++Trouble; });
    }
    int Lines = 0;
    int Trouble = 0;
};

} // namespace

// A notice never replaces trouble; the controller's next state line does, and after it a
// notice shows again.
TEST(StatusBoard, ANoticeNeverReplacesTrouble) {
    TStatusBoard Board;
    Board.SetLines("a.wav", "Opname kon niet starten.", "bron", TInfoWeight::Trouble);
    Board.ShowInfo("Een melding.");
    EXPECT_EQ(Board.Status().InfoText, "Opname kon niet starten.");
    Board.SetLines("b.wav", "Klaar.", "bron");
    Board.ShowInfo("Een melding.");
    EXPECT_EQ(Board.Status().InfoText, "Een melding.");
    EXPECT_EQ(Board.Status().FileText, "b.wav");
    EXPECT_EQ(Board.Status().SourceText, "bron");
}

// A failing write is shown once per reason: a later line stays, and only another reason, or
// another file, shows it again.
TEST(StatusBoard, AWriteErrorIsShownOncePerReasonAndFile) {
    TStatusBoard Board;
    TSignalCount Count(Board);
    Board.ShowWriteError("Schijf vol.");
    EXPECT_EQ(Board.Status().InfoText, "Schijf vol.");
    EXPECT_EQ(Board.Status().InfoWeight, TInfoWeight::Trouble);
    Board.SetLines("a.wav", "Volgende regel.", "bron");
    for (const QString& Error : {QString("Schijf vol."), QString()})
        Board.ShowWriteError(Error);
    EXPECT_EQ(Board.Status().InfoText, "Volgende regel.");
    EXPECT_EQ(Count.Lines, 2);
    Board.ForgetWriteError();
    Board.ShowWriteError("Schijf vol.");
    EXPECT_EQ(Board.Status().InfoText, "Schijf vol.");
}

// A log that falls behind is trouble; once it caught up, the line says so where it stood, and
// is only a notice where other trouble has come since.
TEST(StatusBoard, ALogThatCaughtUpReplacesOnlyItsOwnLine) {
    for (const bool OtherTrouble : {false, true}) {
        TStatusBoard Board;
        Board.ShowLogBehind("database is locked", 5);
        EXPECT_EQ(Board.Status().InfoText, ControlText::LogBehind("database is locked", 5));
        EXPECT_EQ(Board.Status().InfoWeight, TInfoWeight::Trouble);
        if (OtherTrouble)
            Board.SetInfo("Opname gestopt: geen geluid.", TInfoWeight::Trouble);
        Board.ShowLogBehind(QString(), 5);
        EXPECT_EQ(Board.Status().InfoText,
                  OtherTrouble ? "Opname gestopt: geen geluid." : ControlText::LogCaughtUp)
            << OtherTrouble;
    }
}

// The trouble text and the free space flag are told when they change, not at every tick.
TEST(StatusBoard, TroubleIsToldOnlyWhenItChanges) {
    TStatusBoard Board;
    TSignalCount Count(Board);
    for (int Tick = 0; Tick < 3; ++Tick) {
        Board.ShowTrouble("Geen opname sinds 14:00.");
        Board.ShowFreeSpaceLow(true);
    }
    EXPECT_EQ(Count.Trouble, 2);
    Board.ShowTrouble(QString());
    Board.ShowFreeSpaceLow(false);
    EXPECT_EQ(Count.Trouble, 4);
    EXPECT_TRUE(Board.Status().TroubleText.isEmpty());
    EXPECT_FALSE(Board.Status().FreeSpaceLow);
}

// The format label and the menu's start and stop follow whether a preset runs.
TEST(StatusBoard, TheRecordingStateFollowsTheRunningPreset) {
    TStatusBoard Board;
    EXPECT_EQ(Board.Status().FormatText, ControlText::NoRecording);
    Board.ShowRecording("WAV 8 kHz Mono");
    EXPECT_EQ(Board.Status().FormatText, "WAV 8 kHz Mono");
    EXPECT_FALSE(Board.Status().StartEnabled);
    EXPECT_TRUE(Board.Status().StopEnabled);
    Board.ShowRecording(QString());
    EXPECT_EQ(Board.Status().FormatText, ControlText::NoRecording);
    EXPECT_TRUE(Board.Status().StartEnabled);
    EXPECT_FALSE(Board.Status().StopEnabled);
}
