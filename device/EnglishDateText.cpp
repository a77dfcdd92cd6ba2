/*
 * Builds the month from a fixed table indexed by the framework's 0-based month, then adds the day
 * padded to two digits, afterDay and the year padded to four digits.
 */
#include "device/EnglishDateText.h"

juce::String englishDateText (juce::Time time, const char* afterDay)
{
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    return juce::String (months[time.getMonth()]) + " " + juce::String (time.getDayOfMonth()).paddedLeft ('0', 2) + afterDay +
           juce::String (time.getYear()).paddedLeft ('0', 4);
}
