/*
 * Checks that parseCommandLine turns parameter text into switch flags and a packed serial number,
 * and that packSerialNumber and packedSerialText give back the typed text. It also checks that
 * applyCommandLine copies parsed values into the process-wide globals and queues notes that
 * takeCommandLineNotes hands out. Parsing and applying are separate steps, and each test parses
 * first and then applies the result. The globals and the note queue outlive a single test, so the
 * apply tests reset the globals and drain the queue themselves.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "device/PackedSerialNumber.h"
#include "device/ProcessGlobals.h"

namespace
{
// One row of the switch table: the parameter text and the four flags parseCommandLine should
// report for it.
struct SwitchCase
{
    const char* parameters;
    bool createXml, prom1, prom2, autoUpdate;
};

// Named by their parameter text (printing their raw bytes would read the padding).
void PrintTo (const SwitchCase& c, std::ostream* os)
{
    *os << '"' << c.parameters << '"';
}

class CommandLineSwitchTest : public ::testing::TestWithParam<SwitchCase>
{
};

// Every row also checks that switch text alone never sets a serial number or marks one refused.
TEST_P (CommandLineSwitchTest, SetsTheNamedSwitchesInAnyCaseAndPlace)
{
    const auto& c = GetParam();
    const auto switches = parseCommandLine (c.parameters);
    EXPECT_EQ (switches.createXml, c.createXml);
    EXPECT_EQ (switches.prom1, c.prom1);
    EXPECT_EQ (switches.prom2, c.prom2);
    EXPECT_EQ (switches.autoUpdate, c.autoUpdate);
    EXPECT_EQ (switches.serialNumber, 0u);
    EXPECT_FALSE (switches.serialRejected);
}

// The rows show that switches match in any letter case and anywhere in the text. "PROM12" still
// sets prom1 but not prom2, and "xAUTOUPDATEx" after a comma still sets autoUpdate.
INSTANTIATE_TEST_SUITE_P (Switches, CommandLineSwitchTest,
                          ::testing::Values (SwitchCase{ "", false, false, false, false },
                                             SwitchCase{ "createxml", true, false, false, false },
                                             SwitchCase{ "PROM12", false, true, false, false },
                                             SwitchCase{ "PROM1 PROM2", false, true, true, false },
                                             SwitchCase{ "prom2 AutoUpdate", false, false, true, true },
                                             SwitchCase{ "/CreateXML,xAUTOUPDATEx", true, false, false, true }));

// One serial row: the text, the packed value expected (0 when refused), and whether the serial is
// reported as refused.
struct SerialCase
{
    const char* parameters;
    uint32_t expected;
    bool rejected;
};

void PrintTo (const SerialCase& c, std::ostream* os)
{
    *os << '"' << c.parameters << '"';
}

class CommandLineSerialTest : public ::testing::TestWithParam<SerialCase>
{
};

// Both checks stream the parameters, so a failing row names its input.
TEST_P (CommandLineSerialTest, PacksOnlyWellFormedSerialNumbers)
{
    const auto& c = GetParam();
    const auto switches = parseCommandLine (c.parameters);
    EXPECT_EQ (switches.serialNumber, c.expected) << c.parameters;
    EXPECT_EQ (switches.serialRejected, c.rejected) << c.parameters;
}

// A refusal differs from an absence: "PROM1" with no SN= gives 0 and is not refused, while an
// empty or malformed value gives 0 and is refused. ff63634095 packs to 0xFFFFFFFF and all zeros to
// 0. A second blank after SN= is refused as well.
INSTANTIATE_TEST_SUITE_P (
    Serials, CommandLineSerialTest,
    ::testing::Values (
        // The three separator forms.
        SerialCase{ "SN= 0A23450123", 0x0A76D07Bu, false }, SerialCase{ "SN=\"6123450123\"", 0x6176D07Bu, false },
        SerialCase{ "SN=0A23450123", 0x0A76D07Bu, false }, SerialCase{ "PROM1 sn= 0a23450123 AUTOUPDATE", 0x0A76D07Bu, false },
        SerialCase{ "SN= ff63634095", 0xFFFFFFFFu, false }, SerialCase{ "SN= 0000000000", 0u, false },
        // A field that does not fit its bits would become another serial number.
        SerialCase{ "SN= 1F63990999", 0u, true }, SerialCase{ "SN= 1F64000999", 0u, true }, SerialCase{ "SN= 1F63004096", 0u, true },
        // Missing, extra or wrong characters.
        SerialCase{ "SN= 0A2345012", 0u, true }, SerialCase{ "SN= 0A234501234", 0u, true }, SerialCase{ "SN= 0G23450123", 0u, true },
        SerialCase{ "SN= 0A2345O123", 0u, true }, SerialCase{ "SN=", 0u, true }, SerialCase{ "PROM1 SN= ", 0u, true },
        SerialCase{ "SN=\"", 0u, true }, SerialCase{ "SN=  0A23450123", 0u, true },
        // "SN=" only inside another word is no serial number.
        SerialCase{ "XSN= 0A23450123", 0u, true }, SerialCase{ "PROM1", 0u, false }));

// An accepted serial number is shown back as the text that was typed: nothing spills into another field.
TEST (CommandLineSerial, AcceptedValuesShowBackAsTyped)
{
    // packedSerialText gives lower-case letters, since the expected text it is compared with is
    // lower case.
    for (const auto* text : { "0a23450123", "ff63634095", "0000000000", "6100010001", "1f16630999" })
    {
        uint32_t packed = 0;
        ASSERT_TRUE (packSerialNumber (text, packed)) << text;
        EXPECT_EQ (packedSerialText (packed), text);
    }
}

// Each switch lands in its own process-wide value, and a later start value never clears one.
TEST (CommandLineApply, SetsEachSwitchsOwnGlobal)
{
    // One row: the text and the global values it should leave behind.
    struct Case
    {
        const char* parameters;
        bool createXml, prom1, prom2, autoUpdate;
        uint32_t serial;
    };
    const Case cases[] = {
        { "CREATEXML", true, false, false, false, 0u },
        { "PROM1", false, true, false, false, 0u },
        { "PROM2", false, false, true, false, 0u },
        { "AUTOUPDATE", false, false, false, true, 0u },
        { "SN= 0A23450123", false, false, false, false, 0x0A76D07Bu },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameters);
        // Clears every global before each row, so a flag found set can only come from this row's
        // text.
        g_bCreateXML = g_bPROM1 = g_bPROM2 = g_bAutoUpdate = false;
        g_nSerialNumber = 0;

        applyCommandLine (parseCommandLine (c.parameters));
        EXPECT_EQ (g_bCreateXML, c.createXml);
        EXPECT_EQ (g_bPROM1, c.prom1);
        EXPECT_EQ (g_bPROM2, c.prom2);
        EXPECT_EQ (g_bAutoUpdate, c.autoUpdate);
        EXPECT_EQ (g_nSerialNumber, c.serial);

        // Applying an empty command line afterwards must leave each flag as it was, because
        // applyCommandLine sets flags but never clears them.
        applyCommandLine (parseCommandLine (""));
        EXPECT_EQ (g_bCreateXML, c.createXml);
        EXPECT_EQ (g_bPROM1, c.prom1);
        EXPECT_EQ (g_bPROM2, c.prom2);
        EXPECT_EQ (g_bAutoUpdate, c.autoUpdate);
    }
    // Drains the notes this test left and clears the globals, so later tests start with an empty
    // note queue and unset flags.
    takeCommandLineNotes();
    g_bCreateXML = g_bPROM1 = g_bPROM2 = g_bAutoUpdate = false;
    g_nSerialNumber = 0;
}

TEST (CommandLineNotes, RefusedSerialLeavesOneNoteForTheLog)
{
    // Empties the note queue first, because earlier tests in the process may have left notes in
    // it.
    takeCommandLineNotes();
    applyCommandLine (parseCommandLine ("SN= 1F63990999"));
    const auto notes = takeCommandLineNotes();
    ASSERT_EQ (notes.size(), 1);
    EXPECT_TRUE (notes[0].contains ("[1F63990999]")) << notes[0];
    EXPECT_TRUE (notes[0].contains ("ignored")) << notes[0];
    // Taking the notes empties the queue, so a second take returns nothing.
    EXPECT_TRUE (takeCommandLineNotes().isEmpty());

    applyCommandLine (parseCommandLine ("SN= 0A23450123"));
    // An accepted serial number leaves no note.
    EXPECT_TRUE (takeCommandLineNotes().isEmpty());
}
} // namespace
