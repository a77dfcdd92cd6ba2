/*
 * Formats the values a device row shows: a serial number checked against the row's model, a
 * decimal major.minor version, a packed firmware date as English text, and a product name looked
 * up by ID. firmwareDateText writes through both reference arguments. It clears or replaces an
 * invalid date, so the caller's stored date and flag follow the displayed text.
 */
#include "app/rows/DeviceRowText.h"

#include <cstdio>

#include "device/EnglishDateText.h"
#include "device/PackedDate.h"
#include "device/PackedSerialNumber.h"

juce::String serialNumberText (uint32_t serial, uint8_t modelCode)
{
    // A valid serial of another model still gives "-", so the text appears only when the serial's
    // own model code equals the row's.
    if (! isSerialNumber (serial) || unpackSerialNumber (serial).modelCode != modelCode)
        return "-";
    return packedSerialText (serial);
}

juce::String firmwareVersionText (uint8_t fwHi, uint8_t fwLo)
{
    return juce::String (fwHi) + "." + juce::String (fwLo);
}

juce::String firmwareDateText (uint32_t& firmwareDate, uint8_t deviceId, uint8_t fwHi, uint8_t fwLo, bool& reportedInvalid)
{
    reportedInvalid = false;
    // Both the 32-bit and the 16-bit all-ones value count as invalid. The date is zeroed before
    // any built-in replacement.
    if (firmwareDate == 0xFFFFFFFF || firmwareDate == 0xFFFF)
    {
        firmwareDate = 0;
        reportedInvalid = true;

        // Early VC-TB3 firmware carries no date of its own.
        static const uint16_t builtInDates[] = { 0x353E, 0x3621, 0x3624, 0x373F, 0x3828, 0x3828, 0x3A2A, 0x4628 };
        // Firmware 1.3 gives 0x103, which passes the range test and picks builtInDates[3].
        // Versions outside 1.0 to 1.7 keep the date 0.
        const int version = fwHi * 256 + fwLo;
        // ID 22 is the "Tyvo VC-TB3" of getProductName's table; no other ID gets a built-in date.
        if (deviceId == 22 && version >= 0x100 && version <= 0x107)
            firmwareDate = builtInDates[version - 0x100];
    }
    // This also covers a date that was reported invalid but found no built-in replacement.
    if (firmwareDate == 0)
        return "Unknown";

    const PackedDateFields date = decodePackedDate (firmwareDate);
    // juce::Time takes 0-based months, so one is subtracted; the final true builds the time in
    // local time.
    return englishDateText (juce::Time (date.year, date.month - 1, date.day, 0, 0, 0, 0, true), ", ");
}

const char* getProductName (uint16_t value)
{
    struct Name
    {
        uint16_t value;
        const char* name;
    };
    static const Name names[] = {
        { 2, "VM-DIG" },
        { 19, "VC-MADI" },
        { 20, "Tyvo VC-TB" },
        { 21, "VC-DANTE" },
        { 22, "Tyvo VC-TB3" },
        { 24, "VC-HD" },
        { 25, "VC-FW" },
        { 38, "Orelle-16" },
        { 39, "Orelle-8" },
        { 40, "Tyvo DX16e" },
        { 41, "Tyvo DX16e-SRC" },
        { 48, "Tyvo DX16e-50" },
        { 49, "Vanto" },
        { 50, "VC-USB" },
        { 51, "Tyvo R48" },
        { 52, "Tyvo R24" },
        { 96, "Quenda" },
        { 0x2613, "Orelle 16-MADI" },
        { 0x2614, "Orelle 16-TB" },
        { 0x2615, "Orelle 16-DNT" },
        { 0x2618, "Orelle 16-HD" },
        { 0x2619, "Orelle 16-FW" },
        { 0x2632, "Orelle 16-USB" },
        { 0x2713, "Orelle 8-MADI" },
        { 0x2714, "Orelle 8-TB" },
        { 0x2715, "Orelle 8-DNT" },
        { 0x2718, "Orelle 8-HD" },
        { 0x2719, "Orelle 8-FW" },
        { 0x2732, "Orelle 8-USB" },
        { 0x3114, "Vanto-TB" },
        { 0x3115, "Vanto-DNT" },
        { 0x3116, "Vanto-TB3" },
        { 0x3132, "Vanto-USB" },
        { 0x6014, "Quenda-TB" },
        { 0x6015, "Quenda-DNT" },
        { 0x6016, "Quenda-TB3" },
        { 0x6032, "Quenda-USB" },
    };
    // This is a linear search that returns the first entry whose value matches exactly.
    for (const auto& n : names)
        if (n.value == value)
            return n.name;

    static char unknown[32];
    // "%04x" pads to four lowercase hex digits, so 5 gives "Unknown! [0005]". snprintf never
    // writes past the 32-byte buffer.
    std::snprintf (unknown, sizeof unknown, "Unknown! [%04x]", value);
    return unknown;
}
