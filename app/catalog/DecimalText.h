#pragma once

// Numbers in image names and catalog attributes are read the way the C library's strtol reads
// decimal text: leading blanks and a sign accepted, digits up to the first other character, 0 when
// there are none. Values beyond 64 bits stick at the limit instead of wrapping.

#include <cstdint>
#include <limits>

#include <juce_core/juce_core.h>

inline int64_t leadingDecimal (juce::String::CharPointerType text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;

    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = (text.getAndAdvance() == '-');

    constexpr uint64_t limit = static_cast<uint64_t> (std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        const auto digit = static_cast<uint64_t> (*text - '0');
        // Once past the limit the value stays there for the remaining digits.
        value = (value > (limit - digit) / 10) ? limit + 1 : value * 10 + digit;
    }

    if (negative)
        return value > limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t> (value);
    return value > limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t> (value);
}
