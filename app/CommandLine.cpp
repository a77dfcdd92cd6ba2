/*
 * Turns the parameter text into CommandLineSwitches and hands them to the process globals.
 * parseCommandLine looks for each word switch anywhere in the text, case-insensitively, and for an
 * "SN=" key that starts a word. packSerialNumber checks that key's value field by field and packs
 * it. applyCommandLine then ORs the flags into the globals and, for a refused serial, queues a
 * note that takeCommandLineNotes hands over later, once the log can take it.
 */
#include "app/CommandLine.h"

#include "device/PackedSerialNumber.h"
#include "device/ProcessGlobals.h"

namespace
{
// Filled only by applyCommandLine and emptied only by takeCommandLineNotes.
juce::StringArray pendingNotes;

// Needs at least one character, and every character must come from the allowed set.
bool allOf (const juce::String& text, const char* allowed)
{
    return text.isNotEmpty() && text.containsOnly (allowed);
}

// Where the "SN=" that starts a word stands, or -1.
int findSerialKey (const juce::String& parameters)
{
    // A match preceded by a letter or digit, as in "XSN=", is skipped, and the search resumes one
    // character further on.
    for (int p = parameters.indexOfIgnoreCase ("SN="); p >= 0; p = parameters.indexOfIgnoreCase (p + 1, "SN="))
        if (p == 0 || ! juce::CharacterFunctions::isLetterOrDigit (parameters[p - 1]))
            return p;

    return -1;
}

// The text after "SN=": glued to it, or after one separator (a blank or a double quote). A value
// that runs on past ten characters is kept whole so that it is refused, not cut.
juce::String serialValueText (const juce::String& parameters, int keyPos)
{
    auto start = keyPos + 3;

    // Indexing past the terminator reads beyond the text: "SN=" may end it.
    if (start < parameters.length() && ! juce::CharacterFunctions::isLetterOrDigit (parameters[start]))
        ++start;

    // The run stops at the terminator or at any blank, quote or punctuation. Example: in "SN=
    // 0A01021234 PROM1" the blank is skipped and the value is "0A01021234".
    auto end = start;
    while (juce::CharacterFunctions::isLetterOrDigit (parameters[end]))
        ++end;

    return parameters.substring (start, end);
}
} // namespace

bool packSerialNumber (const juce::String& text, uint32_t& packed)
{
    if (text.length() != 10)
        return false;

    const auto model = text.substring (0, 2);
    const auto first = text.substring (2, 4);
    const auto second = text.substring (4, 6);
    const auto unit = text.substring (6, 10);

    if (! allOf (model, "0123456789abcdefABCDEF") || ! allOf (first, "0123456789") || ! allOf (second, "0123456789") ||
        ! allOf (unit, "0123456789"))
        return false;

    // getIntValue reads decimal, and leading zeros are accepted, so "07" gives 7.
    const auto firstValue = (uint32_t) first.getIntValue();
    const auto secondValue = (uint32_t) second.getIntValue();
    const auto unitValue = (uint32_t) unit.getIntValue();

    // Limits of the 6-, 6- and 12-bit fields: "64" in a two-digit field or "4096" in the unit
    // field is refused.
    if (firstValue > 63 || secondValue > 63 || unitValue > 0xfff)
        return false;

    // The leading :: picks the overload taking PackedSerialFields, not this function. Two hex
    // digits give at most 0xff, so the byte cast loses nothing. Example: "0A01021234" packs model
    // 0x0A, 1, 2 and unit 1234.
    packed = ::packSerialNumber (
        PackedSerialFields{ (uint8_t) model.getHexValue32(), (uint8_t) firstValue, (uint8_t) secondValue, (uint16_t) unitValue });
    return true;
}

CommandLineSwitches parseCommandLine (const juce::String& parameters)
{
    CommandLineSwitches result;
    // These are plain substring tests: "PROM1" also matches inside a longer word, and order does
    // not matter.
    result.createXml = parameters.indexOfIgnoreCase ("CREATEXML") >= 0;
    result.prom1 = parameters.indexOfIgnoreCase ("PROM1") >= 0;
    result.prom2 = parameters.indexOfIgnoreCase ("PROM2") >= 0;
    result.autoUpdate = parameters.indexOfIgnoreCase ("AUTOUPDATE") >= 0;

    const auto keyPos = findSerialKey (parameters);

    if (keyPos >= 0)
    {
        result.serialText = serialValueText (parameters, keyPos);
        // On refusal the number goes back to 0, the value that means no serial.
        result.serialRejected = ! packSerialNumber (result.serialText, result.serialNumber);

        if (result.serialRejected)
            result.serialNumber = 0;
    }
    else if (parameters.indexOfIgnoreCase ("SN=") >= 0)
    {
        result.serialRejected = true;
    }

    return result;
}

void applyCommandLine (const CommandLineSwitches& switches)
{
    // OR keeps a switch already set in the globals, so a later call never clears one.
    g_bCreateXML = g_bCreateXML || switches.createXml;
    g_bPROM1 = g_bPROM1 || switches.prom1;
    g_bPROM2 = g_bPROM2 || switches.prom2;
    g_bAutoUpdate = g_bAutoUpdate || switches.autoUpdate;
    // Unlike the flags, the serial number is overwritten, so a later call without SN= sets it back
    // to 0.
    g_nSerialNumber = switches.serialNumber;

    if (switches.serialRejected)
        pendingNotes.add ("Serial number [" + switches.serialText +
                          "] ignored: SN= takes two hexadecimal digits and eight decimal digits.");
}

juce::StringArray takeCommandLineNotes()
{
    // Copy, then clear, so that each note is handed over only once.
    auto notes = pendingNotes;
    pendingNotes.clear();
    return notes;
}
