// The transports' own rules without a port or a driver: which adapters the driver transport takes,
// the driver version and date texts it logs, and the USB discovery's request and reply bytes.

#include <gtest/gtest.h>

#include <vector>

#include "device/transport/CMidiHal.h"
#include "device/transport/CMidiPort.h"

namespace
{
using Bytes = std::vector<uint8_t>;

TEST (DriverTransportRules, AllowedDeviceIds)
{
    const std::vector<uint16_t> quendaTb3 = { 0x6016 };
    const struct
    {
        uint16_t id;
        std::vector<uint16_t> allowed;
        bool expected;
    } cases[] = {
        { 0x6016, quendaTb3, true },  { 0x0028, quendaTb3, false },
        { 0x0014, quendaTb3, false }, // the caller's list replaces the built-in one
        { 0x0014, {}, true },         // host cards are on the built-in list
        { 0x0016, {}, true },         { 0x3116, {}, true },
        { 0x0028, {}, false },                                               // a DX16e has no MIDI port
        { 0x0061, {}, false },        { 0x3114, { 0x2614, 0x6014 }, false }, // a Vanto TB host card taken off the list
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (CMidiHal::IsAllowed (c.id, c.allowed), c.expected);
    }
}

TEST (DriverTransportRules, VersionAndDateTexts)
{
    const struct
    {
        uint32_t value;
        const char* text;
    } versions[] = {
        { 0x02001802, "2.0 Build 24b" },     { 0x02001801, "2.0 Build 24a" }, { 0x03000100, "3.0 Build 1" }, { 0, "0.0 Build 0" },
        { 0xFFFFFF00, "255.255 Build 255" },
    };
    for (const auto& v : versions)
    {
        SCOPED_TRACE (v.text);
        EXPECT_EQ (CMidiHal::DriverVersionText (v.value), v.text);
    }

    const struct
    {
        uint32_t packed;
        const char* text;
    } dates[] = {
        { 0x9924, "Sep 04 2025" }, { 0x9904, "Sep 04 2009" }, { 0x992B, "Sep 11 2025" },
        { 0xC101, "Jan 01 2012" }, { 0x1C1D, "Dec 29 2001" }, { 0xFFFF9924, "Sep 04 2025" }, // only the low 16 bits are the date
        { 0, "Unknown" },                                                                    // no month, no day
        { 0xFFFF, "Unknown" },                                                               // month 15
        { 0x921E, "Unknown" },                                                               // 30 February
        { 0x821D, "Feb 29 2008" },                                                           // a leap day ...
        { 0x921D, "Unknown" },                                                               // ... and a 29 February that never was
    };
    for (const auto& d : dates)
    {
        SCOPED_TRACE (d.packed);
        EXPECT_EQ (CMidiHal::DriverDateText (d.packed), d.text);
    }
}

TEST (UsbDiscoveryRules, RequestBytes)
{
    const struct
    {
        uint8_t position;
        Bytes bytes;
    } cases[] = {
        { 0, { 0xF0, 0x00, 0x01, 0x54, 0x6A, 0x00, 0x00, 0xF7 } },
        { 1, { 0xF0, 0x00, 0x01, 0x54, 0x6A, 0x04, 0x00, 0xF7 } },
        { 32, { 0xF0, 0x00, 0x01, 0x54, 0x6B, 0x00, 0x00, 0xF7 } },
        { 192, { 0xF0, 0x00, 0x01, 0x54, 0x68, 0x00, 0x00, 0xF7 } }, // register 0: can never pair
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.position);
        Bytes out (CMidiPort::kDiscoveryRequestLength);
        CMidiPort::DiscoveryRequest (c.position, out.data());
        EXPECT_EQ (out, c.bytes);
    }
}

TEST (UsbDiscoveryRules, RepliesThatPairAndRepliesThatMustNot)
{
    const struct
    {
        const char* name;
        Bytes bytes;
        int position;
    } cases[] = {
        { "register 64", { 0xF0, 0x00, 0x01, 0x54, 0x72, 0x00, 0x00, 0x11, 0x00, 0xF7 }, 0 },
        { "register 65", { 0xF0, 0x00, 0x01, 0x54, 0x72, 0x04, 0x00, 0x11, 0x00, 0xF7 }, 1 },
        { "register 255", { 0xF0, 0x00, 0x01, 0x54, 0x77, 0x7C, 0x00, 0x11, 0x00, 0xF7 }, 191 },
        { "register 63", { 0xF0, 0x00, 0x01, 0x54, 0x71, 0x7C, 0x00, 0x11, 0x00, 0xF7 }, -1 },
        { "eleven bytes", { 0xF0, 0x00, 0x01, 0x54, 0x72, 0x04, 0x02, 0x11, 0x00, 0x00, 0xF7 }, -1 },
        { "nine bytes", { 0xF0, 0x00, 0x01, 0x54, 0x72, 0x04, 0x00, 0x11, 0xF7 }, -1 },
        { "the request echoed", { 0xF0, 0x00, 0x01, 0x54, 0x6A, 0x04, 0x00, 0xF7, 0x00, 0xF7 }, -1 },
        { "a write", { 0xF0, 0x00, 0x01, 0x54, 0x02, 0x04, 0x00, 0x11, 0x00, 0xF7 }, -1 },
        { "foreign identity", { 0xF0, 0x00, 0x20, 0x33, 0x72, 0x04, 0x00, 0x11, 0x00, 0xF7 }, -1 },
        { "no end byte", { 0xF0, 0x00, 0x01, 0x54, 0x72, 0x04, 0x00, 0x11, 0x00, 0x00 }, -1 },
        { "no start byte", { 0x00, 0x00, 0x01, 0x54, 0x72, 0x04, 0x00, 0x11, 0x00, 0xF7 }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (CMidiPort::DiscoveryReplyPosition (c.bytes.data(), (int) c.bytes.size()), c.position);
    }
}
} // namespace
