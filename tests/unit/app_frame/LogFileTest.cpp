/*
 * Checks AppLog's file log under a HOME that points at a temporary folder. Opening must install
 * g_pFileLogger as the current logger, and closing must remove both. A fresh log must hold a run
 * header followed by entries separated by CR LF. An old log larger than trimLimit must be cut down
 * to its tail, at a line break, before the new header is written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "app/AppLog.h"
#include "device/ProcessGlobals.h"

namespace
{
// The bound on the kept old log, 128 KiB. writeOldLog's 16-byte lines fill it exactly at trimLimit
// / 16 lines.
constexpr int64_t trimLimit = 0x20000;

// Points HOME, and with it the user application data folder (~/.config), at a fresh folder.
class LogFileTest : public ::testing::Test
{
protected:
    // Saves HOME and also whether it was set at all, so TearDown can unset it rather than set it
    // to an empty string.
    void SetUp() override
    {
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        hadPrevious = std::getenv ("HOME") != nullptr;
        root.getFile().createDirectory();
        setenv ("HOME", root.getFile().getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        // Closes the log before deleting its folder, in case a test stopped between open and
        // close.
        AppLog::close();
        root.getFile().deleteRecursively();
        if (hadPrevious)
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

    juce::File logFile() const
    {
        return root.getFile().getChildFile (".config/Tyvo/TyvoFirmware.log");
    }

    // Earlier runs: numbered lines of 16 bytes each, ending with CR LF.
    juce::String writeOldLog (int lines)
    {
        // Each line is "old line " (9 bytes), five digits and CR LF: 16 bytes, so N lines take
        // 16·N bytes.
        juce::MemoryOutputStream text;
        for (int i = 0; i < lines; ++i)
            text << "old line " << juce::String (i).paddedLeft ('0', 5) << "\r\n";
        logFile().getParentDirectory().createDirectory();
        logFile().replaceWithData (text.getData(), text.getDataSize());
        return text.toString();
    }

    // The folder that stands in for HOME. SetUp creates it as a directory under the temporary
    // path.
    juce::TemporaryFile root;
    juce::String previous;
    bool hadPrevious = false;
};

TEST_F (LogFileTest, FreshLogHasTheRunHeaderAndCrLfEntries)
{
    AppLog::open();
    ASSERT_NE (g_pFileLogger, nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), g_pFileLogger.get());
    g_pFileLogger->logMessage ("first entry");
    AppLog::close();
    EXPECT_EQ (g_pFileLogger, nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);

    const auto text = logFile().loadFileAsString();
    juce::StringArray lines;
    // Splits on CR LF by hand and also adds the piece after the last break, so a text that ends in
    // CR LF gives an empty last piece.
    for (auto rest = text;; rest = rest.fromFirstOccurrenceOf ("\r\n", false, false))
    {
        lines.add (rest.upToFirstOccurrenceOf ("\r\n", false, false));
        if (! rest.contains ("\r\n"))
            break;
    }
    // Seven pieces: a blank line, the 58-star rule, the welcome text, the start time, a blank, the
    // entry, and the empty piece after the final CR LF.
    ASSERT_EQ (lines.size(), 7) << text;
    EXPECT_EQ (lines[0], "");
    EXPECT_EQ (lines[1], juce::String::repeatedString ("*", 58));
    EXPECT_EQ (lines[2], AppLog::welcomeText());
    EXPECT_TRUE (lines[3].startsWith ("Log started: "));
    EXPECT_EQ (lines[4], "");
    EXPECT_EQ (lines[5], "first entry");
    EXPECT_EQ (lines[6], "");
    // The compiler's own date: a blank, not a zero, before a one-digit day.
    EXPECT_TRUE (std::regex_match (AppLog::welcomeText().toStdString(),
                                   std::regex ("TyvoFirmware 1\\.0\\.7 Build date: "
                                               "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] 20[0-9]{2}")))
        << AppLog::welcomeText();
}

struct TrimCase
{
    int oldLines;
    bool trimmed;
};

class LogTrimTest : public LogFileTest, public ::testing::WithParamInterface<TrimCase>
{
};

TEST_P (LogTrimTest, KeepsTheLast128KiBCutAtALineBreak)
{
    const auto old = writeOldLog (GetParam().oldLines);
    AppLog::open();
    AppLog::close();

    const auto text = logFile().loadFileAsString();
    // The header begins with CR LF and the star rule, so everything before it is what was kept of
    // the old log.
    const auto headerStart = text.indexOf ("\r\n" + juce::String::repeatedString ("*", 58));
    ASSERT_GE (headerStart, 0);
    const auto kept = text.substring (0, headerStart);

    if (! GetParam().trimmed)
    {
        EXPECT_EQ (kept, old);
        return;
    }

    // A trimmed log stays within trimLimit and loses less than one 16-byte line beyond that bound.
    EXPECT_LE (kept.length(), trimLimit);
    EXPECT_GT (kept.length(), trimLimit - 16);
    // What is kept is the tail of the old log; it starts right after a line break.
    EXPECT_TRUE (old.endsWith (kept.fromFirstOccurrenceOf ("\n", false, false)));
    EXPECT_TRUE (kept.trimStart().startsWith ("old line ")) << kept.substring (0, 40);
}

// trimLimit / 16 lines fill exactly 128 KiB and are kept whole; one more line forces a trim.
INSTANTIATE_TEST_SUITE_P (Sizes, LogTrimTest,
                          ::testing::Values (TrimCase{ 100, false }, TrimCase{ (int) (trimLimit / 16), false },
                                             TrimCase{ (int) (trimLimit / 16) + 1, true }, TrimCase{ 20000, true }));
} // namespace
