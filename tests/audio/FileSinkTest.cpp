#include "audio/FileSink.h"
#include "support/AudioCheck.h"
#include "support/FileSizeLimit.h"
#include "support/Presets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t Le32At(const std::vector<uint8_t>& Bytes, size_t At) {
    return Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16 | uint32_t(Bytes[At + 3]) << 24;
}

// The data size the header of the WAV file at Path gives, and the bytes after the header.
std::pair<uint32_t, size_t> DataSizes(const QString& Path) {
    const std::vector<uint8_t> Bytes = ReadFileBytes(Path.toStdString());
    if (Bytes.size() < 44)
        return {0, 0};
    return {Le32At(Bytes, 40), Bytes.size() - 44};
}

class FileSink : public testing::Test {
protected:
    QString PathOf(const QString& Name) const { return Dir.path() + "/" + Name; }
    std::unique_ptr<TFileSink> OpenWav(const QString& Path, int32_t Channels) {
        return OpenFileSink(Preset(afWAV, 44100, Channels), Path, 0, 0, Opening);
    }
    QTemporaryDir Dir;
    TSinkOpening Opening;
};

} // namespace

// However a WAV file ends (stopped, or cut by the recording thread and then told at the calling
// thread), its header describes exactly the audio it holds, and telling it again changes
// nothing.
TEST_F(FileSink, AWavFileIsCompleteOnceHoweverItEnds) {
    for (const bool AtCut : {false, true}) {
        const QString Path = PathOf(AtCut ? "cut.wav" : "stopped.wav");
        const std::unique_ptr<TFileSink> Sink = OpenWav(Path, 2);
        ASSERT_TRUE(Sink);
        EXPECT_TRUE(Opening.Created);
        EXPECT_EQ(Sink->Encoder(), 0u);
        const std::vector<int16_t> Block(400, 1234);
        for (int I = 0; I < 3; ++I)
            EXPECT_TRUE(Sink->Append(Block.data(), DWORD(Block.size() * 2)));
        if (AtCut)
            Sink->EndAtCut();
        EXPECT_TRUE(Sink->Finish());
        EXPECT_TRUE(Sink->Finish());
        EXPECT_EQ(Sink->WriteError(), "");
        EXPECT_EQ(DataSizes(Path), std::make_pair(uint32_t{2400}, size_t{2400}));
    }
}

// A file whose name is taken is left exactly as it is; a file prepared and never used is removed
// again.
TEST_F(FileSink, ANameTakenIsLeftAloneAndAnUnusedFileIsRemoved) {
    const QString Taken = PathOf("bezet.wav");
    {
        QFile Other(Taken);
        ASSERT_TRUE(Other.open(QIODevice::WriteOnly));
        Other.write("van een ander");
    }
    EXPECT_FALSE(OpenWav(Taken, 2));
    EXPECT_TRUE(Opening.NameTaken);
    EXPECT_FALSE(Opening.Created);
    EXPECT_EQ(ReadFileBytes(Taken.toStdString()).size(), 13u);

    const QString Unused = PathOf("ongebruikt.wav");
    const std::unique_ptr<TFileSink> Sink = OpenWav(Unused, 1);
    ASSERT_TRUE(Sink);
    EXPECT_FALSE(Opening.NameTaken);
    Sink->Discard();
    EXPECT_FALSE(QFileInfo::exists(Unused));
}

// A disk that fills up: the appends stop at the last whole frame, the header then describes
// what is on disk, and the reason is told in Dutch with the file's name.
TEST_F(FileSink, AFullDiskKeepsTheWholeFramesAndTellsWhy) {
    const QString Path = PathOf("vol.wav");
    const std::unique_ptr<TFileSink> Sink = OpenWav(Path, 2);
    ASSERT_TRUE(Sink);
    const std::vector<int16_t> Block(1000, 7);
    {
        TFileSizeLimit SmallDisk(44 + 2001);
        EXPECT_TRUE(Sink->Append(Block.data(), DWORD(Block.size() * 2)));
        EXPECT_FALSE(Sink->Append(Block.data(), DWORD(Block.size() * 2)));
        EXPECT_FALSE(Sink->Append(Block.data(), DWORD(Block.size() * 2)));
        EXPECT_FALSE(Sink->Finish());
    }
    EXPECT_TRUE(Sink->WriteError().startsWith("Kan niet schrijven naar bestand " + Path + ": "))
        << Sink->WriteError().toStdString();
    EXPECT_EQ(DataSizes(Path), std::make_pair(uint32_t{2000}, size_t{2000}));
}
