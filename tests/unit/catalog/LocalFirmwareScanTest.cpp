/*
 * Tests the scan that lists firmware image files found in a folder. Each file whose name reads as
 * an image becomes a FirmwareEntry marked downloaded, with the file's SHA-256 as both digests and
 * a date taken from its modification time. A key already in the list, or already taken by an
 * earlier file, is skipped. Leftovers of an unpacking that did not finish are deleted first, and
 * every device row is handed to the match callback after the listing. The fixture collects the
 * entries, the rows matched and the log lines that the scan reports.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include "app/catalog/FirmwareImageFiles.h"
#include "app/catalog/LocalFirmwareScan.h"
#include "app/download/ArchiveCheck.h"
#include "support/TempFolder.h"
#include "unit/catalog/EntryKey.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
// SHA-256 of "abc".
const std::array<uint8_t, 32> abcDigest = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad
};

class LocalFirmwareScan : public testing::Test
{
protected:
    // The modification time is fixed so that each entry's date text is the same on every run;
    // content "abc" gives the digest in abcDigest.
    juce::File writeImage (const juce::String& name, const juce::String& content = "abc")
    {
        auto file = folder.write (name, content);
        file.setLastModificationTime (juce::Time (2018, 1, 7, 0, 30)); // 7 February 2018, local time
        return file;
    }

    void scan (const juce::File& where)
    {
        // The scan fills firmwareList, calls the third argument once per row in rows, and sends
        // its log lines to the last argument.
        scanLocalFirmwareFiles (
            where, firmwareList, rows,
            [this] (DeviceRow* row) {
                // The list size at call time is recorded, so a test can tell whether a row was
                // matched before or after all images were listed.
                matched.push_back ({ row, firmwareList.size() });
            },
            [this] (const juce::String& line) { log.push_back (line.toStdString()); });
    }

    TempFolder folder;
    juce::OwnedArray<FirmwareEntry> firmwareList;
    juce::OwnedArray<DeviceRow> rows;
    std::vector<std::pair<DeviceRow*, int>> matched; // each row matched, with the entries listed then
    std::vector<std::string> log;
};
} // namespace

TEST_F (LocalFirmwareScan, ListsEachImageAsDownloaded)
{
    writeImage ("X16E1507A.bin");

    scan (folder.file());

    ASSERT_EQ (firmwareList.size(), 1);
    const auto& entry = *firmwareList[0];
    // "1507" gives major 15 and minor 7, and the letter A gives PCB 1 (C gives PCB 3 in a later
    // test).
    EXPECT_EQ (keyOf (entry), (EntryKey{ 40, 15, 7, 1 }));
    EXPECT_TRUE (entry.downloaded);
    EXPECT_EQ (entry.filename, "X16E1507A.bin");
    // A local image has no download address, so its url is its own file name.
    EXPECT_EQ (entry.url, "X16E1507A.bin");
    EXPECT_EQ (entry.date, "Feb 07, 2018");
    // Both digests equal the content's digest, so a local file checks out against itself.
    EXPECT_EQ (entry.expectedSha256, abcDigest);
    EXPECT_EQ (entry.computedSha256, abcDigest);
    EXPECT_THAT (log, ElementsAre ("Found [X16E1507A.bin]"));
}

// Each name here misses one rule: a non-image stem, a lower-case prefix, too few digits, another
// extension, no extension, a directory with an image name, and an image inside a subfolder, which
// the scan does not enter.
TEST_F (LocalFirmwareScan, SkipsFilesThatAreNotImages)
{
    writeImage ("README.bin");
    writeImage ("x16e1507A.bin");
    writeImage ("X16E150.bin");
    writeImage ("X16E1507A.txt");
    writeImage ("X16E1507A");
    (folder / "VCHD1500A.bin").createDirectory();
    (folder / "sub").createDirectory();
    folder.write ("sub/VCMA0600A.bin", "abc");

    scan (folder.file());

    EXPECT_EQ (firmwareList.size(), 0);
    EXPECT_TRUE (log.empty());
}

TEST_F (LocalFirmwareScan, KeepsTheFirstOfTwoImagesWithOneKey)
{
    writeImage ("VCHD1500A.bin", "abc");
    writeImage ("VCHD1500A-copy.bin", "other");
    writeImage ("OLF007NC.bin"); // number 700: version 7.0

    // Whichever of the two the system lists first is the one kept.
    std::vector<std::string> listed;
    // readdir order is not sorted, so the test reads the order itself instead of assuming which
    // copy comes first.
    if (auto* dir = opendir (folder.file().getFullPathName().toRawUTF8()))
    {
        while (const auto* item = readdir (dir))
            if (std::string (item->d_name).rfind ("VCHD", 0) == 0)
                listed.push_back (item->d_name);
        closedir (dir);
    }
    ASSERT_EQ (listed.size(), 2u);

    scan (folder.file());

    ASSERT_EQ (firmwareList.size(), 2);
    // List order is not fixed either, so the two entries are told apart by device id.
    const auto* vcHd = firmwareList[0]->deviceId == 24 ? firmwareList[0] : firmwareList[1];
    const auto* orelle = firmwareList[0]->deviceId == 38 ? firmwareList[0] : firmwareList[1];
    EXPECT_EQ (keyOf (*vcHd), (EntryKey{ 24, 15, 0, 1 }));
    EXPECT_EQ (vcHd->filename.toStdString(), listed[0]);
    EXPECT_EQ (vcHd->url.toStdString(), listed[0].substr (0, listed[0].size() - 4) + ".bin");
    // Only VCHD1500A.bin holds "abc", so the digest shows which of the two copies was kept.
    EXPECT_EQ (vcHd->expectedSha256 == abcDigest, listed[0] == "VCHD1500A.bin");
    EXPECT_EQ (keyOf (*orelle), (EntryKey{ 38, 7, 0, 0 }));
    EXPECT_THAT (log, testing::UnorderedElementsAre ("Found [" + listed[0] + "]", "Found [OLF007NC.bin]"));
}

TEST_F (LocalFirmwareScan, LeavesImagesAlreadyListedAsTheyAre)
{
    // This entry has the same key as X16E1507A.bin, so the scan must neither change it nor add
    // that file.
    auto* listed = firmwareList.add (new FirmwareEntry());
    listed->deviceId = 40;
    listed->fwRevHi = 15;
    listed->fwRevLo = 7;
    listed->pcbRev = 1;
    listed->filename = "from-catalog.bin";
    writeImage ("X16E1507A.bin");
    writeImage ("X16E1507C.bin"); // PCB 3: another image

    scan (folder.file());

    ASSERT_EQ (firmwareList.size(), 2);
    EXPECT_EQ (listed->filename, "from-catalog.bin");
    EXPECT_FALSE (listed->downloaded);
    // Only the PCB 3 image is new, and it is appended after the existing entry.
    EXPECT_EQ (firmwareList[1]->pcbRev, 3);
    EXPECT_THAT (log, ElementsAre ("Found [X16E1507C.bin]"));
}

TEST_F (LocalFirmwareScan, GivesAnUnreadableImageTheZeroDigest)
{
    // A link to nothing is listed like a file but cannot be opened, even by root.
    ASSERT_EQ (symlink ((folder / "gone").getFullPathName().toRawUTF8(), (folder / "VCHD1500A.bin").getFullPathName().toRawUTF8()), 0);

    scan (folder.file());

    ASSERT_EQ (firmwareList.size(), 1);
    // The dangling link is still listed, but with all-zero digests because its content cannot be
    // read.
    EXPECT_EQ (firmwareList[0]->expectedSha256, (std::array<uint8_t, 32>{}));
    EXPECT_EQ (firmwareList[0]->computedSha256, (std::array<uint8_t, 32>{}));
    // With no readable modification time, the date falls back to the text for juce::Time (0).
    EXPECT_EQ (firmwareList[0]->date, firmwareDateText (juce::Time (0)));
}

// What an unpacking cut off by a crash leaves is removed before the listing: a half-written image
// must never be listed, chosen and programmed. The temporary names in use now never read as an
// image; those of earlier versions ("<image>_temp<hex>.bin") did.
TEST_F (LocalFirmwareScan, RemovesWhatAnInterruptedUnpackingLeft)
{
    writeImage ("X16E1507A.bin");
    writeImage ("X16E1507C_temp3f2a91c.bin", "half");
    // The second call must give another name, or the child file below could not be created beside
    // the first temporary.
    const auto temporary = unpackTemporary (folder.file());
    ASSERT_TRUE (temporary.replaceWithText ("half"));
    const auto unpackFolder = unpackTemporary (folder.file());
    ASSERT_TRUE (unpackFolder.getChildFile ("TyvoFirmwareInstall.exe").create());
    writeImage ("README_temp1.bin");
    writeImage ("notes_temp1.txt");

    juce::StringArray images;
    // The old-style temporary still reads as an image, which is why the scan must delete it before
    // it lists anything.
    forEachFirmwareImage (folder.file(), [&] (const FirmwareImageFile& image) { images.add (image.file.getFileName()); });
    // Sorted only so that the comparison does not depend on directory order.
    images.sort (false);
    EXPECT_EQ (images, (juce::StringArray{ "X16E1507A.bin", "X16E1507C_temp3f2a91c.bin" }));

    scan (folder.file());

    ASSERT_EQ (firmwareList.size(), 1);
    EXPECT_EQ (firmwareList[0]->filename, "X16E1507A.bin");
    EXPECT_FALSE (temporary.exists());
    EXPECT_FALSE (unpackFolder.exists());
    EXPECT_FALSE ((folder / "X16E1507C_temp3f2a91c.bin").exists());
    // A "_temp" name is removed only when its stem reads as an image: README is not one, and .txt
    // is not an image extension.
    EXPECT_TRUE ((folder / "README_temp1.bin").exists());
    EXPECT_TRUE ((folder / "notes_temp1.txt").exists());
    const auto removed = [] (const juce::File& file)
    { return "Removed [" + file.getFileName().toStdString() + "], left by an unpacking that did not end."; };
    EXPECT_THAT (log, testing::UnorderedElementsAre (removed (temporary), removed (unpackFolder),
                                                     removed (folder / "X16E1507C_temp3f2a91c.bin"), "Found [X16E1507A.bin]"));
}

TEST_F (LocalFirmwareScan, MatchesEveryRowInOrderAfterListing)
{
    writeImage ("X16E1507A.bin");
    writeImage ("VCHD1500A.bin");
    auto* first = rows.add (new DeviceRow());
    auto* second = rows.add (new DeviceRow());

    scan (folder.file());
    // Both images were already listed when each row was matched, and the rows were matched in
    // their own order.
    EXPECT_THAT (matched, ElementsAre (std::pair (first, 2), std::pair (second, 2)));

    matched.clear();
    // A missing folder lists nothing new, yet every row is still matched; the list keeps its two
    // entries from the first scan.
    scan (folder / "missing");
    EXPECT_THAT (matched, ElementsAre (std::pair (first, 2), std::pair (second, 2)));
}

TEST (FirmwareDateText, UsesEnglishMonthsAndTwoDigitDays)
{
    const struct
    {
        int year, month, day;
        const char* text;
    } cases[] = { { 2018, 1, 7, "Feb 07, 2018" },
                  { 2025, 8, 10, "Sep 10, 2025" },
                  { 2004, 9, 31, "Oct 31, 2004" },
                  { 2011, 0, 1, "Jan 01, 2011" },
                  { 2017, 11, 20, "Dec 20, 2017" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // JUCE months count from 0, so month 1 is February; 0:30 and 23:59 both giving the same
        // text shows the day is read in local time.
        EXPECT_EQ (firmwareDateText (juce::Time (c.year, c.month, c.day, 0, 30)), c.text);
        EXPECT_EQ (firmwareDateText (juce::Time (c.year, c.month, c.day, 23, 59)), c.text);
    }
}
