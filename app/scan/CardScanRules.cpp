/*
 * Decides, from values alone, whether the driver version is accepted and which deviceId and
 * modelCode a card's driver ID gives.
 */
#include "app/scan/CardScanRules.h"

#include "device/DeviceRecord.h"

bool isDriverVersionAccepted (uint32_t version)
{
    const uint32_t major = version >> 24;
    const uint32_t minor = (version >> 16) & 0xFF;
    const uint32_t build = (version >> 8) & 0xFF;
    const uint32_t letter = version & 0xFF;
    if (major == 3)
        return true;
    // 0x02001802 (2.0 build 24 letter 2) is accepted; 0x02001801 and any 2.1 are refused.
    return major == 2 && minor == 0 && (build > 24 || (build == 24 && letter >= 2));
}

bool cardRowIdentity (uint16_t id, uint8_t& deviceId, uint8_t& modelCode)
{
    switch (id)
    {
        case 0x28:
        case 0x29:
        case 0x30: deviceId = 40, modelCode = (uint8_t) id; return true;
        case 0x33:
        case 0x34: deviceId = 51, modelCode = (uint8_t) id; return true;
        case 0x61: deviceId = TALUN_DEVICE_ID, modelCode = TALUN_DEVICE_ID; return true;
        // Plain 0x14 and the four 16-bit IDs with low byte 0x14 all give 20 for both values.
        case 0x14:
        case 0x2614:
        case 0x2714:
        case 0x3114:
        case 0x6014: deviceId = 20, modelCode = 20; return true;
        case 0x3116:
        case 0x6016: deviceId = 22, modelCode = 22; return true;
        default: return false;
    }
}
