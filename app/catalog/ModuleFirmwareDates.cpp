/*
 * Gives the release date of a module's firmware version from fixed tables, packed into 16 bits.
 * moduleTables links each listed device ID to its own table of dated versions. The lookup finds
 * the device's table, then the row whose two version numbers both match, and packs that row's date
 * with makePackedDate; an unknown device or version gives 0.
 */
#include "app/catalog/ModuleFirmwareDates.h"

#include <cstddef>

namespace
{
struct ModuleDate
{
    uint8_t month;
    uint8_t day;
    uint16_t year;
    uint8_t fwRevHi;
    uint8_t fwRevLo;
};

constexpr ModuleDate vcUsbDates[] = {
    { 1, 1, 2011, 0, 0 },  { 1, 1, 2011, 1, 0 },  { 1, 1, 2011, 2, 0 },   { 1, 1, 2011, 3, 0 },
    { 1, 1, 2011, 4, 0 },  { 7, 10, 2011, 5, 0 }, { 2, 20, 2012, 6, 0 },  { 2, 23, 2012, 7, 0 },
    { 3, 27, 2012, 8, 0 }, { 8, 14, 2012, 9, 0 }, { 9, 24, 2012, 10, 0 },
};

constexpr ModuleDate vcDanteDates[] = {
    { 2, 7, 2017, 0, 0 },  { 12, 31, 2016, 1, 0 }, { 2, 14, 2017, 1, 1 },
    { 2, 17, 2017, 1, 2 }, { 9, 10, 2025, 1, 3 },  { 9, 10, 2025, 1, 4 },
};

constexpr ModuleDate vmDigDates[] = {
    { 10, 17, 2017, 0, 0 },
    { 11, 6, 2017, 1, 0 },
    { 2, 5, 2020, 2, 0 },
    { 2, 5, 2020, 3, 0 },
};

constexpr ModuleDate vcMadiDates[] = {
    { 1, 1, 2009, 0, 0 }, { 6, 9, 2009, 1, 0 },   { 7, 24, 2009, 2, 0 },  { 8, 5, 2009, 3, 0 },
    { 8, 6, 2009, 4, 0 }, { 12, 28, 2011, 5, 0 }, { 12, 29, 2011, 6, 0 },
};

constexpr ModuleDate vcHdDates[] = {
    { 10, 31, 2004, 0, 0 },  { 8, 21, 2006, 1, 0 },   { 8, 22, 2006, 2, 0 },  { 9, 7, 2006, 3, 0 },
    { 9, 11, 2006, 4, 0 },   { 9, 15, 2006, 5, 0 },   { 10, 14, 2008, 6, 0 }, { 12, 8, 2008, 7, 0 },
    { 3, 9, 2010, 8, 0 },    { 12, 22, 2011, 9, 0 },  { 7, 3, 2012, 10, 0 },  { 4, 17, 2013, 11, 0 },
    { 11, 29, 2017, 12, 0 }, { 12, 20, 2017, 13, 0 }, { 1, 17, 2018, 14, 0 }, { 2, 7, 2018, 15, 0 },
};

struct ModuleTable
{
    uint8_t deviceId;
    const ModuleDate* rows;
    size_t count;
};

// The row count is taken from the array's own size, so a table and its count cannot drift apart.
template <size_t N>
constexpr ModuleTable table (uint8_t deviceId, const ModuleDate (&rows)[N])
{
    return { deviceId, rows, N };
}

constexpr ModuleTable moduleTables[] = {
    table (50, vcUsbDates), table (24, vcHdDates), table (21, vcDanteDates), table (19, vcMadiDates), table (2, vmDigDates),
};
} // namespace

PackedDate makePackedDate (uint8_t month, uint8_t day, uint16_t year)
{
    const unsigned sinceMillennium = static_cast<unsigned> (year - 2000);
    // Day in bits 0 to 4, bits 4 to 6 of the years since 2000 in bits 5 to 7, month in 8 to 11,
    // and the low 4 bits of the years in 12 to 15. Feb 7, 2018 has 18 years: 7 | (1 << 5) | (2 <<
    // 8) | (2 << 12) = 0x2227.
    return static_cast<PackedDate> ((day & 0x1Fu) | (((sinceMillennium >> 4) & 0x7u) << 5) | ((month & 0xFu) << 8) |
                                    ((sinceMillennium & 0xFu) << 12));
}

PackedDate lookupModuleFirmwareDate (uint8_t deviceId, uint8_t fwRevHi, uint8_t fwRevLo)
{
    for (const auto& moduleTable : moduleTables)
    {
        if (moduleTable.deviceId != deviceId)
            continue;

        for (size_t i = 0; i < moduleTable.count; ++i)
        {
            const auto& row = moduleTable.rows[i];
            if (row.fwRevHi == fwRevHi && row.fwRevLo == fwRevLo)
                return makePackedDate (row.month, row.day, row.year);
        }
        // Only the first table with this device ID is searched; a version missing there gives 0
        // without looking further.
        return 0;
    }
    return 0;
}
