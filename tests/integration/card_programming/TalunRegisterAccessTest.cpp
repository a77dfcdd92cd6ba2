#include "integration/card_programming/CardProgrammingFixture.h"

namespace
{
constexpr int kAdapter = 3;
} // namespace

// The accessor's byte-level work that the card scan and the update start rely on.
class TalunAccessor : public CardProgrammingTest
{
protected:
    void SetUp() override
    {
        CardProgrammingTest::SetUp();
        sim::SimAdapterConfig card;
        card.deviceId = 0x0061;
        driver.setAdapter (kAdapter, card);
    }

    // The card's own state, as it would hold it: not through writes the program never makes.
    void setBank (std::initializer_list<std::pair<int, uint8_t>> bytes)
    {
        for (const auto& [index, value] : bytes)
            driver.setTalunByte (kAdapter, index, value);
    }

    FakeClock clock;
    TalunRegisterAccess talun{ &mixer, kAdapter };
};

TEST_F (TalunAccessor, ReadsTheSerialNumberFromItsFourBytes)
{
    struct Case
    {
        const char* name;
        uint8_t b, a, low, high;
        int failedRead; // -1: none
        uint32_t serial;
    };
    const Case cases[] = {
        { "a stored serial", 0x02, 0x33, 0x67, 0x05, -1, 0x613C2567 },
        { "field B above 31", 0x2A, 0x33, 0x67, 0x05, -1, 0x613EA567 },
        { "unit number bits above 11 ignored", 0x02, 0x33, 0x67, 0xF5, -1, 0x613C2567 },
        { "field B 0: none", 0x00, 0x33, 0x67, 0x05, -1, 0xFFFFFFFF },
        { "field B 0xFF: none", 0xFF, 0x33, 0x67, 0x05, -1, 0xFFFFFFFF },
        { "field B unreadable", 0x02, 0x33, 0x67, 0x05, 12, 0xFFFFFFFF },
        { "unit number high byte unreadable", 0x02, 0x33, 0x67, 0x05, 15, 0x613C2F67 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        driver.clearFaults();
        setBank ({ { 12, c.b }, { 13, c.a }, { 14, c.low }, { 15, c.high } });
        if (c.failedRead >= 0)
            driver.addFault (fault ("GET_CONTROL", 13, c.failedRead));
        EXPECT_EQ (talun.GetSerialNumber(), c.serial);
    }
}

TEST_F (TalunAccessor, ReadsThePromSelection)
{
    struct Case
    {
        uint8_t byte5;
        bool readFails;
        uint8_t prom2;
    };
    // Bit 4 (PROM1) wins over bit 5 (PROM2); neither, or no answer, means PROM1.
    const Case cases[] = { { 0x10, false, 0 }, { 0x20, false, 1 }, { 0x30, false, 0 }, { 0x00, false, 0 }, { 0x20, true, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "byte 5 = " << (int) c.byte5 << (c.readFails ? ", read fails" : ""));
        driver.clearFaults();
        setBank ({ { 5, c.byte5 } });
        if (c.readFails)
            driver.addFault (fault ("GET_CONTROL", 13, 5));
        EXPECT_EQ (talun.GetPromSelect(), c.prom2);
    }
}

TEST_F (TalunAccessor, WritesTheSerialNumberBytesAndStoresThem)
{
    const struct
    {
        uint32_t serial;
        uint8_t b, a, low, high;
    } serials[] = {
        { 0x613C2567, 0x02, 0x33, 0x67, 0x05 }, { 0x613EA567, 0x2A, 0x33, 0x67, 0x05 }, // field B above 31 takes all six bits
    };
    for (const auto& s : serials)
    {
        SCOPED_TRACE (testing::Message() << std::hex << s.serial);
        driver.clearRequests();
        ASSERT_TRUE (talun.WriteSerialNumber (s.serial));
        EXPECT_EQ (driver.talunByte (kAdapter, 12), s.b);
        EXPECT_EQ (driver.talunByte (kAdapter, 13), s.a);
        EXPECT_EQ (driver.talunByte (kAdapter, 14), s.low);
        EXPECT_EQ (driver.talunByte (kAdapter, 15), s.high);
        EXPECT_EQ (driver.talunStoredSerial (kAdapter), s.serial);

        // Select PROM2, begin, store; finish once the card reports the store done.
        std::vector<uint32_t> commands;
        for (const auto& r : setControls (158))
            commands.push_back (r.value);
        EXPECT_EQ (commands, (std::vector<uint32_t>{ 0x07000000, 0x0C000000, 0x0A000000, 0x0E000000 }));
    }

    // Another model's serial number is refused before anything reaches the card.
    driver.clearRequests();
    EXPECT_FALSE (talun.WriteSerialNumber (0x28A12345));
    EXPECT_TRUE (driver.requests().empty());
}

TEST_F (TalunAccessor, SendsABlockWithItsChecksum)
{
    setBank ({ { 48, 128 }, { 49, 0 }, { 50, 0 }, { 51, 0 } });
    const std::vector<uint8_t> zeros (128, 0);
    ASSERT_TRUE (talun.WritePacket (zeros.data()));
    EXPECT_EQ (driver.talunByte (kAdapter, 52), 0x4B);
    ASSERT_EQ (driver.images().size(), 1u);
    EXPECT_TRUE (driver.images().front().bytes == zeros);
}

// The serial step waits up to 500 ms for the bytes to read back and up to 1000 ms for the card to
// report the store done; a poll that gets no answer at all does not end the wait.
TEST_F (TalunAccessor, SerialStepWaitsItsFullLimits)
{
    struct Case
    {
        const char* name;
        uint32_t readBackMs, storeMs;
        bool noAnswerFirst; // the first status poll reads 255 from every byte
        bool stored;
        std::vector<uint32_t> commands;
    };
    const std::vector<uint32_t> all{ 0x07000000, 0x0C000000, 0x0A000000, 0x0E000000 };
    const Case cases[] = {
        { "reads back after 480 ms", 480, 20, false, true, all },
        { "reads back only after 520 ms", 520, 20, false, false, {} },
        { "stored after 980 ms", 0, 980, false, true, all },
        { "stored only after 1020 ms", 0, 1020, false, false, { 0x07000000, 0x0C000000, 0x0A000000 } },
        { "no answer, then done", 0, 0, true, true, all },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sim::SimAdapterConfig card;
        card.deviceId = 0x0061;
        driver.setAdapter (kAdapter, card);
        sim::SimTalunBehaviour behaviour;
        behaviour.serialReadBackMs = c.readBackMs;
        behaviour.serialStoreMs = c.storeMs;
        driver.setTalunBehaviour (behaviour);
        driver.clearFaults();
        for (int byte : { 56, 57, 58 })
            if (c.noAnswerFirst)
                driver.addFault (fault ("GET_CONTROL", 13, byte, 1, 1));
        driver.clearRequests();

        EXPECT_EQ (talun.WriteSerialNumber (0x613C2567), c.stored);
        std::vector<uint32_t> commands;
        for (const auto& r : setControls (158))
            commands.push_back (r.value);
        EXPECT_EQ (commands, c.commands);
    }
}
