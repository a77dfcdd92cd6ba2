/*
 * Checks how firmware images in a list are matched to a device. It covers which image PCB
 * revisions a device class and PCB revision accept, which matching image ranks newest, and how an
 * image's version is written as a choice. Entries are built by addEntry into an OwnedArray, which
 * owns and deletes them, and a match's candidates point back into that list.
 */
#include <gtest/gtest.h>

#include "app/rows/FirmwareMatching.h"

namespace
{
// Appends an entry holding only the fields matching reads and returns it; the list keeps
// ownership.
FirmwareEntry* addEntry (juce::OwnedArray<FirmwareEntry>& list, uint8_t deviceId, uint8_t hi, uint8_t lo, uint8_t pcb)
{
    auto* entry = list.add (new FirmwareEntry());
    entry->deviceId = deviceId;
    entry->fwRevHi = hi;
    entry->fwRevLo = lo;
    entry->pcbRev = pcb;
    return entry;
}
} // namespace

// DeviceIDs 38 and 39 accept only their own revision, and 40 accepts any image revision at or
// above its own. 49 splits revisions into 0-3 and 4-5, while 51 accepts 0-2 on PCB 1, only 2 on
// PCB 2, 3-5 from PCB 3 on, and nothing on PCB 0.
TEST (FirmwareMatching, PcbRevisionsAcceptedPerDeviceClass)
{
    // For each class and device PCB revision d, the image PCB revisions 0-5 that it accepts.
    const struct
    {
        uint8_t deviceId;
        uint8_t devicePcb;
        const char* accepted;
    } table[] = {
        { 38, 0, "0" },    { 38, 1, "1" },   { 38, 2, "2" },   { 38, 3, "3" },      { 38, 4, "4" },     { 38, 5, "5" },
        { 39, 0, "0" },    { 39, 3, "3" },   { 39, 5, "5" },   { 51, 0, "" },       { 51, 1, "012" },   { 51, 2, "2" },
        { 51, 3, "345" },  { 51, 4, "345" }, { 51, 5, "345" }, { 49, 0, "0123" },   { 49, 1, "0123" },  { 49, 2, "0123" },
        { 49, 3, "0123" }, { 49, 4, "45" },  { 49, 5, "45" },  { 40, 0, "012345" }, { 40, 1, "12345" }, { 40, 2, "2345" },
        { 40, 3, "345" },  { 40, 4, "45" },  { 40, 5, "5" },   { 22, 2, "2345" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (testing::Message() << "DeviceID " << int (row.deviceId) << " PCB " << int (row.devicePcb));
        std::string accepted;
        // Collects the accepted revisions as digits in ascending order, so a device accepting 3, 4
        // and 5 yields "345".
        for (uint8_t p = 0; p <= 5; ++p)
            if (isPcbCompatible (row.deviceId, row.devicePcb, p))
                accepted += char ('0' + p);
        EXPECT_EQ (accepted, row.accepted);
    }
}

TEST (FirmwareMatching, NewestRankIsChosenFirstOfEqualRanksWins)
{
    struct Image
    {
        uint8_t hi, lo, pcb;
    };
    // rank is major × 100 + minor: 15.10 ranks 1510, 16.0 ranks 1600, and 1.150 ranks 250, so it
    // beats 2.0 at 200. A lone 0.0 image is still a candidate at index 0 with rank 0.
    const struct
    {
        const char* name;
        std::vector<Image> images;
        size_t best;
        uint16_t rank;
    } table[] = {
        { "minor 10 above minor 7, major above both", { { 15, 7, 1 }, { 15, 10, 1 }, { 16, 0, 1 } }, 2, 1600 },
        { "minor compared as a number", { { 15, 10, 1 }, { 15, 7, 1 } }, 0, 1510 },
        { "equal ranks keep the first listed", { { 2, 0, 2 }, { 2, 0, 1 } }, 0, 200 },
        { "1.150 ranks 250, above 2.0", { { 2, 0, 1 }, { 1, 150, 1 } }, 1, 250 },
        { "only 0.0 offers nothing", { { 0, 0, 1 } }, 0, 0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        juce::OwnedArray<FirmwareEntry> list;
        addEntry (list, 41, 9, 9, 1); // another device's image is never a candidate
        for (const auto& image : row.images)
            addEntry (list, 40, image.hi, image.lo, image.pcb);

        // DeviceID 40 on PCB 1 accepts image revisions 1 to 5, so the PCB 2 image is a candidate
        // too, and each DeviceID 40 image in a case is one.
        const auto match = matchFirmware (list, 40, 1);
        ASSERT_EQ (match.candidates.size(), row.images.size());
        for (size_t i = 0; i < match.candidates.size(); ++i)
            EXPECT_EQ (match.candidates[i], list[int (i) + 1]) << "candidates keep the list's order";
        EXPECT_EQ (match.bestIndex, row.best);
        EXPECT_EQ (match.bestRank, row.rank);
    }
}

TEST (FirmwareMatching, ChoiceTextIsPlainDecimal)
{
    juce::OwnedArray<FirmwareEntry> list;
    // The minor is written as a number, so 2.10 does not collapse to 2.1.
    EXPECT_EQ (firmwareChoiceText (*addEntry (list, 40, 2, 10, 0)), "2.10");
    EXPECT_EQ (firmwareChoiceText (*addEntry (list, 40, 15, 7, 0)), "15.7");
}
