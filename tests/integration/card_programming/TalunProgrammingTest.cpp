/*
 * Drives the Talun programming routine against the simulated driver, one table row per outcome.
 * For each run it checks the status, the log lines, the thread's progress and the writes to
 * control 158, the command register. Each case reconfigures the same card and row in place, clears
 * the recorded requests and faults, and then runs the routine to its end on the fake clock.
 * Passing runs are checked against the image the simulator assembled and the serial number it
 * stored, and failed runs must leave neither behind. Separate tests check the size bytes and block
 * count, the logged download time, and how a run's status is translated for the display.
 */
#include "integration/card_programming/CardProgrammingFixture.h"

namespace
{
// This is the slot used by every test here; the register access object and the simulated card must
// name the same one.
constexpr int kAdapter = 1;
constexpr uint32_t kSerial = 0x613C2567; // written into the log as 61 51 02 1383
// These are command register values; the last command is compared by its top byte only, and data
// words are the writes whose top byte is 0x0F.
constexpr uint32_t kFinish = 0x0E000000, kAbort = 0x0B000000, kBegin = 0x0C000000, kBlock = 0x04000000;
constexpr uint32_t kProm1 = 0x06000000, kProm2 = 0x07000000, kStore = 0x0A000000;

struct TalunCase
{
    const char* name;
    uint32_t cardSerial;   // 0: the card holds none
    uint32_t serialSwitch; // the "SN=" switch
    uint8_t promChoice;
    sim::SimTalunBehaviour behaviour;
    std::vector<sim::SimFault> faults;
    int32_t status;
    std::vector<juce::String> logged;
    std::vector<juce::String> notLogged;
    uint32_t lastCommand;                     // the last command register write, 0 for none at all
    int progress;                             // the thread's progress at the end, -1: not checked
    // It is compared as a prefix of the writes, so an empty list checks nothing.
    std::vector<uint32_t> firstCommands = {}; // how the command register writes begin
};

// Builds a default behaviour and applies one change to it. Because it takes a plain function
// pointer, the lambdas passed in the table must capture nothing.
sim::SimTalunBehaviour with (void (*change) (sim::SimTalunBehaviour&))
{
    sim::SimTalunBehaviour b;
    change (b);
    return b;
}
} // namespace

class TalunProgramming : public CardProgrammingTest
{
protected:
    void SetUp() override
    {
        CardProgrammingTest::SetUp();
        row.kind = 0;
        row.mixer = &mixer;
        row.talun = &talun;
        row.adapter = kAdapter;
        row.deviceId = 97;
        row.modelCode = 0x61;
        loadImage (row, 200, true); // two blocks, the second one partly past the file's end
    }

    // Puts a card in the slot with this serial number. A value of 0 leaves the card without one,
    // which the row records as 0xFFFFFFFF instead.
    void setCard (uint32_t serial)
    {
        sim::SimAdapterConfig card;
        card.deviceId = 0x0061;
        card.serial = serial;
        driver.setAdapter (kAdapter, card);
        row.serial = serial == 0 ? 0xFFFFFFFF : serial;
    }

    // Returns the values of every SET_CONTROL to control 158, in request order, since the driver's
    // record was last cleared.
    std::vector<uint32_t> commands()
    {
        std::vector<uint32_t> values;
        for (const auto& r : setControls (158))
            values.push_back (r.value);
        return values;
    }

    FakeClock clock;
    TalunRegisterAccess talun{ &mixer, kAdapter };
    DeviceRecord row;
};

TEST_F (TalunProgramming, EveryOutcomeEndsWithItsStatusLogAndCommands)
{
    const juce::String writing = "TalunProgramEEPROM: Writing Serial Number [6151021383].";
    const juce::String prom2 = "TalunProgramEEPROM: Programming PROM2.", packetFailure = "WritePacket: PROGRAMSTATUS_ERROR_FAILURE";
    const juce::String downloading = "Downloading Firmware...", packets = "Number Of Packets: 2";

    // The occurrence-th command register write fails; a status byte never reads.
    const auto commandRefused = [] (int occurrence) { return fault ("SET_CONTROL", 158, -1, occurrence, 1); };
    // Fails every read of the given status byte, from the first read on, with no end.
    const auto byteUnreadable = [] (int byte) { return fault ("GET_CONTROL", 13, byte); };

    const TalunCase cases[] = {
        { "card with a serial number",
          kSerial,
          kSerial + 1,
          1,
          {},
          {},
          PROGRAMSTATUS_PROGRAMMING,
          { prom2, downloading, packets },
          { writing },
          0x0F000000,
          50,
          { kProm2, kBegin, kBlock } },
        { "serial number written first",
          0,
          kSerial,
          1,
          {},
          {},
          PROGRAMSTATUS_PROGRAMMING,
          { writing, prom2, packets },
          {},
          0x0F000000,
          50,
          { kProm2, kBegin, kStore, kFinish, kProm2, kBegin, kBlock } },
        { "switch of another model",
          0,
          0x28A12345,
          1,
          {},
          {},
          PROGRAMSTATUS_PROGRAMMING,
          { prom2 },
          { "TalunProgramEEPROM: Writing Serial Number [2842340837]." },
          0x0F000000,
          50 },
        { "PROM1",
          kSerial,
          0,
          0,
          {},
          {},
          PROGRAMSTATUS_PROGRAMMING,
          { "TalunProgramEEPROM: Programming PROM1." },
          {},
          0x0F000000,
          50,
          { kProm1, kBegin, kBlock } },
        { "both PROMs",
          kSerial,
          0,
          2,
          {},
          {},
          PROGRAMSTATUS_PROGRAMMING,
          { "TalunProgramEEPROM: Programming BOTH PROM1 and PROM2." },
          {},
          0x0F000000,
          50,
          { kProm1, kProm2, kBegin, kBlock } },
        { "serial never reads back",
          0,
          kSerial,
          1,
          with ([] (sim::SimTalunBehaviour& b) { b.serialReadBackBroken = true; }),
          {},
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          0,
          -1 },
        { "serial command refused",
          0,
          kSerial,
          1,
          {},
          { commandRefused (1) },
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          kFinish,
          -1 },
        { "store command refused",
          0,
          kSerial,
          1,
          {},
          { commandRefused (3) },
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          kFinish,
          -1 },
        // An error byte fails the store even when the same poll reports state 6.
        { "store reports an error with state 6",
          0,
          kSerial,
          1,
          with (
              [] (sim::SimTalunBehaviour& b)
              {
                  b.serialError = 1;
                  b.serialStoreMs = 0;
              }),
          {},
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          0x0A000000,
          -1 },
        { "store never finishes",
          0,
          kSerial,
          1,
          with ([] (sim::SimTalunBehaviour& b) { b.serialNeverDone = true; }),
          {},
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          0x0A000000,
          -1 },
        { "status bytes unreadable",
          0,
          kSerial,
          1,
          {},
          { byteUnreadable (56), byteUnreadable (57), byteUnreadable (58) },
          PROGRAMSTATUS_ERROR_FAILURE,
          { writing },
          { downloading },
          0x0A000000,
          -1 },
        // Commands: the PROM selection, then 0x0C, 0x04 and 64 data words per block.
        { "first block's begin refused",
          kSerial,
          0,
          1,
          {},
          { commandRefused (2) },
          PROGRAMSTATUS_ERROR_FAILURE,
          { downloading, packetFailure },
          {},
          kAbort,
          0 },
        { "second block's block command refused",
          kSerial,
          0,
          1,
          {},
          { commandRefused (1 + 66 + 2) },
          PROGRAMSTATUS_ERROR_FAILURE,
          { packetFailure },
          {},
          kAbort,
          50 },
    };

    // Every case reuses the fixture's card, row and thread, so each step below resets something an
    // earlier case could have left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedFileLog caseLog;
        // This also resets row.serial, which a passing case that writes the serial number changes.
        setCard (c.cardSerial);
        driver.setTalunBehaviour (c.behaviour);
        driver.clearFaults();
        for (const auto& f : c.faults)
            driver.addFault (f);
        // The record is cleared after setup, so the recorded requests, and commands(), hold only
        // this run's.
        driver.clearRequests();
        // This is the global serial-number switch; the fixture zeroes it in SetUp and restores the
        // saved value in TearDown.
        g_nSerialNumber = c.serialSwitch;
        row.promChoice = c.promChoice;
        // It is taken after setCard, so a failed run is checked against the row as this case set
        // it.
        const uint32_t rowSerialBefore = row.serial;
        const size_t imagesBefore = driver.images().size();

        // runToEnd replaces the fixture's thread, so thread below refers to this case's run.
        EXPECT_EQ (runToEnd (row), c.status);

        for (const auto& line : c.logged)
            EXPECT_EQ (caseLog.count (line), 1) << line;
        for (const auto& line : c.notLogged)
            EXPECT_EQ (caseLog.count (line), 0) << line;
        if (c.progress >= 0)
        {
            EXPECT_EQ (thread->m_nProgress.load(), c.progress);
        }
        EXPECT_TRUE (noMalformedRequests (driver));

        // The ASSERT_GE below keeps the prefix slice within sent. For example, the case with a
        // serial number expects kProm2, kBegin and kBlock first, and then anything.
        const auto sent = commands();
        ASSERT_GE (sent.size(), c.firstCommands.size());
        EXPECT_EQ (std::vector<uint32_t> (sent.begin(), sent.begin() + (long) c.firstCommands.size()), c.firstCommands);
        // A 0 in the table means no command write at all, as when the serial number never reads
        // back.
        if (c.lastCommand == 0)
            EXPECT_TRUE (sent.empty());
        else
        {
            ASSERT_FALSE (sent.empty());
            // Only the top byte is compared, so a data word counts as 0x0F000000 whatever its
            // lower bytes hold.
            EXPECT_EQ (sent.back() & 0xFF000000, c.lastCommand);
        }

        const auto images = driver.images();
        // A Talun run that downloads successfully ends at PROGRAMSTATUS_PROGRAMMING. Any other
        // status is a failure, which must leave no new image and the row's serial as it was.
        if (c.status != PROGRAMSTATUS_PROGRAMMING)
        {
            EXPECT_EQ (images.size(), imagesBefore) << "a failed run left an image";
            EXPECT_EQ (row.serial, rowSerialBefore);
            continue;
        }

        // Every block arrived whole with its checksum, and the card holds exactly the file.
        EXPECT_EQ (caseLog.text().contains ("Download took: 00:00:"), true);
        ASSERT_EQ (images.size(), imagesBefore + 1);
        EXPECT_EQ (images.back().adapter, (uint32_t) kAdapter);
        // promChoice 0, 1 and 2 map to PROM 1, 2 and 3 in the simulator; the table's usual choice
        // of 1 gives 2, which matches the logged "PROM2".
        EXPECT_EQ (images.back().prom, c.promChoice == 2 ? 3 : (c.promChoice == 0 ? 1 : 2));
        EXPECT_TRUE (images.back().bytes == file) << "the card received another image";

        // Whether the serial number was written is read from the log. If it was, both the row and
        // the card hold kSerial; otherwise the row is unchanged and the card keeps the serial it
        // started with.
        const bool serialWritten = caseLog.count (writing) == 1;
        EXPECT_EQ (row.serial, serialWritten ? kSerial : rowSerialBefore);
        EXPECT_EQ (driver.talunStoredSerial (kAdapter), serialWritten ? kSerial : c.cardSerial);
    }
}

// The bank bytes the routine writes: all four size bytes, and whole blocks of data words.
TEST_F (TalunProgramming, SendsTheSizeAndWholeBlocks)
{
    setCard (kSerial);
    row.promChoice = 1;
    // At 200 bytes the second block is only partly filled. 0x10203 has a different value in each
    // of its three low bytes, so a swapped or dropped size byte shows up.
    for (uint32_t size : { 200u, 0x10203u })
    {
        SCOPED_TRACE (size);
        loadImage (row, size, true);
        driver.clearRequests();
        ASSERT_EQ (runToEnd (row), PROGRAMSTATUS_PROGRAMMING);

        // Bytes 48 to 51 hold the size least significant byte first, so for 0x10203 they read 03,
        // 02, 01, 00.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (driver.talunByte (kAdapter, 48 + i), (uint8_t) (size >> (8 * i))) << "byte " << 48 + i;
        int words = 0;
        for (auto value : commands())
            words += (value >> 24) == 0x0F ? 1 : 0;
        // The image is sent as whole 128-byte blocks of 64 words each. 200 bytes give 2 blocks and
        // 128 words, and 0x10203 (66051) gives 517 blocks and 33088 words.
        EXPECT_EQ (words, (int) ((size + 127) / 128 * 64));
        ASSERT_FALSE (driver.images().empty());
        EXPECT_TRUE (driver.images().back().bytes == file);
    }
}

// The download's length goes into the log as hours, minutes, seconds and milliseconds.
TEST_F (TalunProgramming, LogsHowLongTheDownloadTook)
{
    setCard (kSerial);
    row.promChoice = 1;
    const struct
    {
        uint32_t msPerWord;
        const char* took;
    } cases[] = {
        { 1000, "Download took: 00:02:08." }, // 128 words: 128 s and the requests' own milliseconds
        { 30000, "Download took: 01:04:00." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.took);
        ScopedFileLog caseLog;
        // Each data word advances the fake clock, so the logged length is mostly words ×
        // msPerWord. For example, 128 × 30000 ms = 3,840,000 ms, which is 1 h 4 min.
        driver.onRequest = [this, &c] (const sim::SimRequest& r)
        {
            if (r.control == 158 && (r.value >> 24) == 0x0F)
                clock.advance (c.msPerWord);
        };
        ASSERT_EQ (runToEnd (row), PROGRAMSTATUS_PROGRAMMING);
        driver.onRequest = nullptr;
        EXPECT_TRUE (caseLog.text().contains (c.took)) << caseLog.text();
    }
}

// What the status display gets from a run's status, and the commands it sends the card on the way.
TEST_F (TalunProgramming, TranslatesTheRunStatusForTheDisplay)
{
    setCard (kSerial);
    row.promChoice = 1;
    ASSERT_EQ (runToEnd (row), PROGRAMSTATUS_PROGRAMMING);

    // Status 3 follows the card as it programs itself, up to state 6.
    std::vector<uint8_t> states;
    uint8_t state = 0, progress = 0, error = 0;
    // The card keeps programming itself after the run ends. Each poll moves the fake clock 20 ms,
    // and the loop stops after 1000 polls in case state 6 never comes.
    for (int poll = 0; poll < 1000 && state != 6; ++poll)
    {
        clock.advance (20);
        thread->TalunGetProgrammingStatus (state, progress, error);
        ASSERT_EQ (error, 0);
        // Only changes of state are recorded, so repeated reads of one state count once.
        if (states.empty() || states.back() != state)
            states.push_back (state);
    }
    EXPECT_EQ (states, (std::vector<uint8_t>{ 2, 4, 5, 6 }));
    EXPECT_EQ (progress, 100);

    struct Case
    {
        int32_t status;
        uint8_t state, progress, error;
        uint32_t command; // 0: none
    };
    const Case cases[] = {
        { PROGRAMSTATUS_WAITING, 0, 0, 0, 0 },        { PROGRAMSTATUS_ERASING, 0, 0, 0, 0 },
        { PROGRAMSTATUS_DOWNLOADING, 1, 42, 0, 0 },   { PROGRAMSTATUS_VERIFYING, 0, 0, 0, 0 },
        { PROGRAMSTATUS_COMPLETE, 6, 0, 0, kFinish }, { PROGRAMSTATUS_ERROR_RESTART, 0, 0, 0, 0 },
        { PROGRAMSTATUS_ERROR_TIMEOUT, 0, 0, 0, 0 },  { PROGRAMSTATUS_ERROR_FAILURE, 0, 0, 4, kAbort },
    };
    // DOWNLOADING reports this progress, while every other status in the table reports progress 0.
    thread->m_nProgress = 42;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        driver.clearRequests();
        // The status is set directly, without a run, so that only the translation is exercised.
        thread->m_nStatus = c.status;
        thread->TalunGetProgrammingStatus (state, progress, error);
        EXPECT_EQ (state, c.state);
        EXPECT_EQ (progress, c.progress);
        EXPECT_EQ (error, c.error);
        // COMPLETE sends kFinish and ERROR_FAILURE sends kAbort; every other status sends the card
        // no command.
        EXPECT_EQ (commands(), c.command == 0 ? std::vector<uint32_t>() : std::vector<uint32_t>{ c.command });
    }
}
