/*
 * Default-built records start empty: a DeviceRecord has no unit and a FirmwareEntry is not marked
 * downloaded.
 */
#include <gtest/gtest.h>

#include "app/catalog/FirmwareEntry.h"
#include "device/DeviceRecord.h"

TEST (Records, StartEmpty)
{
    DeviceRecord row;
    EXPECT_EQ (row.unit, nullptr);
    FirmwareEntry entry;
    EXPECT_FALSE (entry.downloaded);
}
