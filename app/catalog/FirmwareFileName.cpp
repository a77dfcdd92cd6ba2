/*
 * Turns a firmware image's file name into its device ID, firmware number and PCB revision by a
 * table of family rules keyed on the name's first four characters. Each rule says where the
 * firmware digits start, how to combine them into a number and where the PCB letter sits;
 * splitFirmwareNumber then turns that number into a major and a minor version.
 */
#include "app/catalog/FirmwareFileName.h"

#include "app/catalog/DecimalText.h"

namespace
{
enum class NumberRule
{
    plain,     // N(k)
    hundreds,  // 100 x N(k): the digits after the tag are the major number
    // For majorMinor the first number must stop before numberAt + 2: the digit '9', any non-digit,
    // then "12" from that position give 100 × 9 + 12 = 912, version 9.12.
    majorMinor // 100 x N(k) + N(k + 2)
};

struct NameRule
{
    const char* tag;
    uint8_t deviceId;
    NumberRule rule;
    int numberAt;
    int pcbAt; // -1: the family has no PCB letter (revision 0)
};

// Tags are compared whole and case-sensitively with the first four characters, and the first rule
// that matches decides. numberAt can point inside the tag: for "OLF012A" reading starts at the
// tag's last '0', giving 12 and so 1200, version 12.0.
constexpr NameRule nameRules[] = {
    { "OLF0", 38, NumberRule::hundreds, 3, 6 }, { "OL80", 39, NumberRule::hundreds, 3, 6 }, { "X16E", 40, NumberRule::plain, 4, 8 },
    { "RXX0", 51, NumberRule::plain, 4, 8 },    { "VANT", 49, NumberRule::plain, 4, 8 },    { "VMDI", 2, NumberRule::plain, 5, 9 },
    { "VCB3", 22, NumberRule::plain, 4, 8 },    { "VCDN", 21, NumberRule::plain, 5, 9 },    { "VCHD", 24, NumberRule::plain, 4, 8 },
    { "VCMA", 19, NumberRule::plain, 4, 8 },    { "VCTB", 20, NumberRule::plain, 4, 8 },    { "VCUS", 50, NumberRule::majorMinor, 5, -1 },
    { "TALU", 97, NumberRule::plain, 4, 8 },    { "QBT0", 96, NumberRule::plain, 4, 8 },
};

juce::juce_wchar charAt (const juce::String& name, int position)
{
    return position < name.length() ? name[position] : 0; // the end of the name reads as code 0
}

uint16_t numberAt (const juce::String& name, int position)
{
    return static_cast<uint16_t> (leadingDecimal (name.getCharPointer() + position));
}

uint8_t pcbAt (const juce::String& name, int position)
{
    // The letters "NC" at that spot mean revision 0; otherwise the letter's code minus 64 is the
    // revision, so 'A' (65) gives 1 and 'B' gives 2.
    if (charAt (name, position) == 'N' && charAt (name, position + 1) == 'C')
        return 0;
    return static_cast<uint8_t> (charAt (name, position) - 64);
}
} // namespace

bool parseFirmwareFileName (const juce::String& name, uint8_t& deviceId, uint16_t& firmwareNumber, uint8_t& pcbRev)
{
    if (name.length() < 4)
        return false;

    const auto tag = name.substring (0, 4);
    for (const auto& rule : nameRules)
    {
        if (tag != rule.tag)
            continue;

        // A name cut short of its PCB letter (or of the minor number) is not an image name.
        const int lastPosition = rule.pcbAt >= 0 ? rule.pcbAt : rule.numberAt + 2;
        if (name.length() < lastPosition)
            return false;

        // For "X16E1507A" the digits from position 4 read as 1507, stopping at 'A'; the letter at
        // 8 gives PCB revision 1.
        uint16_t number = numberAt (name, rule.numberAt);
        if (rule.rule == NumberRule::hundreds)
            number = static_cast<uint16_t> (100 * number);
        else if (rule.rule == NumberRule::majorMinor)
            number = static_cast<uint16_t> (100 * number + numberAt (name, rule.numberAt + 2));

        deviceId = rule.deviceId;
        firmwareNumber = number;
        pcbRev = rule.pcbAt >= 0 ? pcbAt (name, rule.pcbAt) : 0;
        return true;
    }
    return false;
}

void splitFirmwareNumber (uint16_t firmwareNumber, uint8_t& major, uint8_t& minor)
{
    // 42 gives 42.0, 1507 gives 15.7 and 100 gives 1.0.
    if (firmwareNumber < 100)
    {
        major = static_cast<uint8_t> (firmwareNumber);
        minor = 0;
        return;
    }
    major = static_cast<uint8_t> (firmwareNumber / 100);
    minor = static_cast<uint8_t> (firmwareNumber % 100);
}
