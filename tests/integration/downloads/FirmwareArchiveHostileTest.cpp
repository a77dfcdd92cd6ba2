// Firmware archives a hostile or broken server could send, and a disk that fails the unpacking,
// through the real main component's unpacking: each is refused whole with its reason, within a
// bound of time and memory, the image already in the data folder stays as it was and nothing else
// anywhere in the home folder changes; and the entries an archive holds besides the image are
// summed up in one line of the log, however many there are.

#include <gtest/gtest.h>

#include "app/AppLog.h"
#include "app/MainComponent.h"
#include "app/catalog/DataFolder.h"
#include "app/download/ArchiveCheck.h"
#include "app/download/DownloadSettings.h"
#include "support/AppLogLines.h"
#include "support/AppSandbox.h"
#include "support/FailingFileCalls.h"
#include "support/FileSizeLimit.h"
#include "support/FolderSnapshot.h"
#include "support/ForgivingXErrors.h"
#include "support/MainComponentTestAccess.h"
#include "support/PeakMemory.h"
#include "support/Zips.h"

namespace
{
using Access = MainComponentTestAccess;

// Fixture for both tests. It builds the real component under fixed download settings and adds one
// firmware entry with an image name and an archive name. The tests then call unpackFirmwareZip on
// that entry directly, so no download takes place.
class FirmwareArchiveHostileTest : public ForgivingWindowSuite
{
protected:
    void SetUp() override
    {
        // SetUp stops here before anything is made if the virtual display is not up, because the
        // component needs it.
        ASSERT_TRUE (xvfb->running());
        // The data folder must exist before the component is built and before any archive is
        // copied into it.
        dataFolder().createDirectory();
        // This has to come before buildComponent, which the componentLater option defers so that
        // these settings are read at construction; TearDown puts back the same address with 2000.
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 1000 });
        sandbox.buildComponent();
        // Lets any download the component starts on building finish, with a bound of 15000, so
        // none runs while the archives are unpacked.
        ASSERT_TRUE (Access::runUntilNoDownload (*sandbox.component, 15000));
        // The list takes the new entry and hands back the pointer; it points into the component,
        // so it is valid only until the component is reset.
        entry = Access::firmware (*sandbox.component).add (new FirmwareEntry());
        entry->filename = "T280712A.bin";
        entry->url = "T280712A.zip";
    }

    // The component goes first, which leaves entry dangling, and only then are the settings
    // restored for later suites.
    void TearDown() override
    {
        sandbox.component.reset();
        setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
    }

    // The entry's url is a bare file name, so the archive sits in the data folder beside the image
    // it should yield.
    juce::File archive() const
    {
        return dataFolder().getChildFile (entry->url);
    }

    AppSandbox sandbox{ AppSandbox::Options().componentLater() };
    FirmwareEntry* entry = nullptr;
    // Archives are copied from here into the data folder one row at a time, so the home-folder
    // snapshots never include them.
    TempFolder made; // the archives, made outside the home folder
};
} // namespace

TEST_F (FirmwareArchiveHostileTest, EachIsRefusedWholeAndTheImageStays)
{
    // é takes 2 bytes and € takes 3, the same counts as the bytes that replace them below, so the
    // name lengths the archive records still hold after renamed or replaceBytes.
    const juce::String accented = juce::CharPointer_UTF8 ("notes\xc3\xa9.txt");
    const juce::String euro = juce::CharPointer_UTF8 ("notes\xe2\x82\xac.txt");
    // 10 characters times 100, so a 1000-byte image; the CRC and size spoilers below refer to
    // entry 0, which is this image.
    const auto image = juce::String::repeatedString ("new image ", 100);
    const auto& settings = downloadSettings();
    // 65533 filler entries plus the 2 items give the 65535 entries the message names.
    const auto manyEntries =
        "ZIP file refused: it holds 65535 entries, more than the " + juce::String (settings.firmwareMaxEntries) + " allowed.";
    // The shown name is cut to 96 characters and followed by "..."; for example "n0" plus 94 x's.
    const auto pastNameBounds = [] (const juce::String& shown)
    { return "ZIP file refused: entry [" + shown + "...] is named past the bounds of 1024 bytes, 255 per part and 16 parts."; };
    // Builds a spoiler that swaps the bytes of one name in the finished archive for another byte
    // string.
    const auto renamed = [] (const juce::String& from, std::string to)
    { return [from, to] (const juce::File& a) { zips::replaceBytes (a, from.toStdString(), to); }; };
    const std::vector<zips::Item> imageAndEuro{ { "T280712A.bin", image }, { euro, "notes" } };
    // 100,000 bytes, far past the 16 KiB file-size limit that the full-disk row sets.
    const std::vector<zips::Item> largeImage{ { "T280712A.bin", juce::String::repeatedString ("new image ", 10000) } };
    const std::vector<zips::Item> imageAndNotes{ { "T280712A.bin", image }, { "notes.txt", "notes" } };
    // 2 << 30 is 2,147,483,648, the byte count the first row's message must print.
    constexpr juce::int64 twoGiB = juce::int64 (2) << 30;
    // Each row is zipped from items plus fillers, then spoilt in place, then unpacked while its
    // fault is held, and must log its line.
    const struct
    {
        const char* name;
        std::vector<zips::Item> items;
        std::function<void (const juce::File&)> spoil; // applied to the archive once made
        juce::String logged;
        zips::Fillers fillers = {};
        Fault fault = {}; // held while the archive is unpacked
    } table[] = {
        { "a 2 GiB archive", imageAndNotes, [] (const juce::File& a) { ASSERT_TRUE (zips::sparseArchive (a, twoGiB)); },
          "ZIP file refused: it holds " + juce::String (twoGiB) + " bytes, more than the " +
              juce::String (downloadSettings().firmwareMaxBytes) + " allowed." },
        { "the image's CRC-32 mismatched", imageAndNotes, [] (const juce::File& a) { zips::declareCrc32 (a, 0, 0x12345678); },
          "ZIP file refused: entry [T280712A.bin] does not match its recorded CRC-32." },
        { "the image encrypted", imageAndNotes, [] (const juce::File& a) { zips::flagEncrypted (a, 0); },
          "ZIP file refused: entry [T280712A.bin] is encrypted." },
        { "another entry encrypted", imageAndNotes, [] (const juce::File& a) { zips::flagEncrypted (a, 1); },
          "ZIP file refused: entry [notes.txt] is encrypted." },
        { "the image's deflate stream longer than declared", imageAndNotes,
          [&image] (const juce::File& a) { zips::declareSize (a, 0, (uint32_t) image.length() - 1); },
          "ZIP file refused: entry [T280712A.bin] holds more bytes than its directory declares." },
        { "a C1 control in a name",
          { { "T280712A.bin", image }, { accented, "notes" } },
          [&accented] (const juce::File& a) { zips::replaceBytes (a, accented.toStdString(), "notes\xc2\x9b.txt"); },
          "ZIP file refused: entry [notes\\xc2\\x9b.txt] has a control character in its name." },
        { "a line separator in a name", imageAndEuro, renamed (euro, "notes\xe2\x80\xa8.txt"),
          "ZIP file refused: entry [notes\\xe2\\x80\\xa8.txt] has a control character in its name." },
        { "a paragraph separator in a name", imageAndEuro, renamed (euro, "notes\xe2\x80\xa9.txt"),
          "ZIP file refused: entry [notes\\xe2\\x80\\xa9.txt] has a control character in its name." },
        { "a byte order mark in a name", imageAndEuro, renamed (euro, "notes\xef\xbb\xbf.txt"),
          "ZIP file refused: entry [notes\\xef\\xbb\\xbf.txt] has a control character in its name." },
        { "a zero width space in a name", imageAndEuro, renamed (euro, "notes\xe2\x80\x8b.txt"),
          "ZIP file refused: entry [notes\\xe2\\x80\\x8b.txt] has a control character in its name." },
        { "65,535 entries", imageAndNotes, {}, manyEntries, { 65533, "e" } },
        { "65,535 entries under a deep chain", imageAndNotes, {}, manyEntries, zips::underChain (65533, kMaxEntryNameDepth) },
        { "names of 65,535 bytes up to the byte bound",
          imageAndNotes,
          {},
          pastNameBounds ("n0" + juce::String::repeatedString ("x", 94)),
          zips::longestNames (settings.firmwareMaxBytes, settings.firmwareMaxEntries, 2) },
        { "a name one byte past the bound",
          { { "T280712A.bin", image }, { juce::String::repeatedString ("n", 1025), "notes" } },
          {},
          pastNameBounds (juce::String::repeatedString ("n", 96)) },
        { "the image's write cut short by a full disk",
          largeImage,
          {},
          "ZIP file refused: entry [T280712A.bin] could not be written.",
          {},
          [] { return std::make_shared<ScopedFileSizeLimit> (16 * 1024); } },
        { "the image's close failing",
          imageAndNotes,
          {},
          "ZIP file refused: entry [T280712A.bin] could not be written.",
          {},
          [] { return std::make_shared<ScopedFailingCall> (ScopedFailingCall::Call::close, "*/.tyvo-unpack-*"); } },
    };
    // Every archive is written in one pythonZips call before any row runs.
    std::vector<zips::Archive> archives;
    for (const auto& row : table)
        archives.push_back ({ made / row.name, row.items, row.fillers });
    ASSERT_TRUE (zips::pythonZips (archives));

    // The snapshots must match even though unpacking writes to the log, so the log folder passed
    // here is left out of the comparison.
    const auto logFolder = AppLog::logFile().getParentDirectory();
    const auto target = dataFolder().getChildFile (entry->filename);
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // Every row starts from the same old image, so a row that wrote the image would show up as
        // a changed file.
        target.replaceWithText ("good image");
        ASSERT_TRUE ((made / row.name).copyFileTo (archive()));
        // Taken before the archive is spoilt: a snapshot reads every file, a 2 GiB one too.
        auto expected = folderSnapshot (sandbox.home.file(), logFolder);
        // The archive is deleted after the call, so it is not expected to be there afterwards.
        expected.erase (archive().getRelativePathFrom (sandbox.home.file()).toStdString());
        if (row.spoil)
            row.spoil (archive());

        // Times the call and measures how much memory grew while the row's fault, if any, is held.
        const auto cost = measuredStep ([&] { sandbox.component->unpackFirmwareZip (entry); }, row.fault);
        // Deleting the archive here keeps the home folder equal to the snapshot and clears the way
        // for the next row's copy.
        archive().deleteFile(); // as the timer does

        EXPECT_LT (cost.ms, kRefusalMs);
        EXPECT_LT (cost.grewBytes, kRefusalBytes);
        // Adds each row's cost to the test report, so the limits above can be compared with real
        // figures.
        RecordProperty (row.name, cost.text().toStdString());
        EXPECT_EQ (folderSnapshot (sandbox.home.file(), logFolder), expected);
        const auto lines = appLogLines();
        EXPECT_TRUE (lines.contains (row.logged)) << lines.joinIntoString ("\n");
        // Beside the specific reason, every refusal also logs the general failure line with the
        // data folder's path.
        EXPECT_TRUE (lines.contains ("Uncompress of ZIP file failed [" + dataFolderPath() + "]."));
        // Starts each row with an empty log, so a line left from an earlier row cannot satisfy
        // this row's checks.
        AppLog::logFile().deleteFile();
    }
}

// An archive that holds the image plus N other entries still yields the image. Zero others logs no
// skip line; one other logs the singular form; 1000 others log one line with the plural form.
TEST_F (FirmwareArchiveHostileTest, SkippedEntriesAreSummedUpInOneLine)
{
    const struct
    {
        const char* name;
        int others;
        const char* logged; // none: no such line
    } table[] = {
        { "the image alone", 0, nullptr },
        { "one other entry", 1, "Skipping 1 other entry in the ZIP file: only [T280712A.bin] is taken." },
        { "many other entries", 1000, "Skipping 1000 other entries in the ZIP file: only [T280712A.bin] is taken." },
    };
    std::vector<zips::Archive> archives;
    for (const auto& row : table)
    {
        std::vector<zips::Item> items;
        // Half the other entries go before the image and the rest after it: for 1000 that is 500
        // and 500, and for 1 it is 0 and 1. The image is therefore found wherever it sits.
        for (int i = 0; i < row.others / 2; ++i)
            items.push_back ({ "other" + juce::String (i) + ".txt", "x" });
        items.push_back ({ "T280712A.bin", "new image" });
        for (int i = row.others / 2; i < row.others; ++i)
            items.push_back ({ "other" + juce::String (i) + ".txt", "x" });
        archives.push_back ({ made / row.name, items });
    }
    ASSERT_TRUE (zips::pythonZips (archives));

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE ((made / row.name).copyFileTo (archive()));
        sandbox.component->unpackFirmwareZip (entry);
        // The image is taken even when 1000 other entries surround it.
        EXPECT_EQ (dataFolder().getChildFile (entry->filename).loadFileAsString(), "new image");

        juce::StringArray skipLines;
        for (const auto& line : appLogLines())
            if (line.startsWith ("Skipping"))
                skipLines.add (line);
        // Comparing the full list of skip lines proves there is exactly one summary line, not one
        // line per skipped entry.
        EXPECT_EQ (skipLines, row.logged != nullptr ? juce::StringArray (row.logged) : juce::StringArray());
        AppLog::logFile().deleteFile();
    }
}
