#pragma once

// A PackedDate in the low 16 bits: day in bits 0-4, month (1 = January) in bits 8-11, and the year
// since 2000 with bits 12-15 as its low four bits and bits 5-7 as its high three.

#include <cstdint>

struct PackedDateFields
{
    int day = 0;
    int month = 0;
    int year = 0;

    // A day that exists in the calendar; 0, 0xFFFF and the like do not.
    bool isCalendarDate() const
    {
        static const int daysIn[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        if (month < 1 || month > 12 || day < 1 || day > daysIn[month - 1])
            return false;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month != 2 || day <= 28 || leap;
    }
};

inline PackedDateFields decodePackedDate (uint32_t packed)
{
    PackedDateFields f;
    f.day = (int) (packed & 0x1F);
    f.month = (int) ((packed >> 8) & 0xF);
    f.year = 2000 + (int) (((packed >> 12) & 0xF) | (((packed >> 5) & 7) << 4));
    return f;
}
