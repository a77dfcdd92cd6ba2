/*
 * Turns a dotted version text into one number that compares in version order, and builds the name
 * of the archive a version is downloaded under.
 */
#include "app/update/SelfUpdateVersion.h"

#include "app/AppInfo.h"

std::optional<int32_t> applicationVersionValue (const juce::String& text)
{
    int parts[3] = { 0, 0, 0 };
    int count = 0;
    int digits = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '.')
        {
            // A dot needs digits before it, and a third dot is refused; digits < 3 below caps each
            // part at three digits.
            if (digits == 0 || ++count == 3)
                return std::nullopt;
            digits = 0;
        }
        else if (c >= '0' && c <= '9' && digits < 3)
        {
            parts[count] = parts[count] * 10 + (int) (c - '0');
            ++digits;
        }
        else
            return std::nullopt;
    }
    // Empty text or a trailing dot leaves digits at 0; "1.2" gives parts 1, 2, 0 and the value
    // 65536 + 512 = 66048.
    if (digits == 0 || parts[0] > 255 || parts[1] > 255 || parts[2] > 255)
        return std::nullopt;
    return (parts[0] << 16) + (parts[1] << 8) + parts[2];
}

bool isNewerApplicationVersion (const juce::String& announced)
{
    const auto value = applicationVersionValue (announced);
    const auto running = applicationVersionValue (AppInfo::version);
    return value && running && *value > *running;
}

juce::String applicationArchiveName (const juce::String& version)
{
    return "TyvoFirmware.Win." + version + ".zip";
}
