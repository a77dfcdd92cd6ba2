// MainComponent::rescanDevices and the card scan: one row per supported card on the driver.

#include "app/MainComponent.h"
#include "app/rows/RemoteUnitRows.h"
#include "app/scan/CardScanRules.h"
#include "app/scan/PaintNow.h"
#include "device/PackedSerialNumber.h"
#include "device/ProcessGlobals.h"
#include "device/mixer/CMixerAPI.h"
#include "device/programming/TalunRegisterAccess.h"
#include "device/transport/TransportSet.h"
#include "device/unit/CMidiDevice.h"

namespace
{
uint32_t readControl (CMixerAPI& mixer, uint16_t adapter, uint16_t control)
{
    uint32_t value = 0;
    mixer.GetControl (adapter, control, 0, &value); // a failed read leaves 0
    return value;
}
} // namespace

bool MainComponent::hasDeviceWithSerial (uint32_t serial)
{
    for (auto* row : rows)
        if (row->serial == serial)
            return true;
    return false;
}

void MainComponent::rescanDevices()
{
    // The programming thread works on a row, the driver client and perhaps a Talun accessor or a
    // unit and its transport; a firmware download writes into its row. Freeing them under either
    // would crash.
    if (programmingThread != nullptr)
    {
        logIfOpen ("rescanDevices: refused while a firmware update is running.");
        return;
    }
    if (downloadTask != nullptr && downloadRow != nullptr)
    {
        logIfOpen ("rescanDevices: refused while a firmware download is running.");
        return;
    }

    setMouseCursor (juce::MouseCursor::WaitCursor);

    for (int i = rows.size(); --i >= 0;)
        rows.remove (i, true);
    talunAccessors.clear (true);
    for (int i = remoteUnits.size(); --i >= 0;)
        remoteUnits.remove (i, true);
    transportSet.reset();

    nextRowX = 16;
    nextRowY = 56;

    scanForPCIExpressDevices();
    // The card rows show before the network browse holds the message thread for a second.
    paintPendingNow (*this);
    scanForRemoteDevices();

    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();

    firstScanDone = true;
    startAutoUpdateWhenReady();
}

void MainComponent::scanForPCIExpressDevices()
{
    logIfOpen ("scanForPCIExpressDevices");

    if (pMixerAPI == nullptr)
        pMixerAPI = std::make_unique<CMixerAPI>();
    if (pMixerAPI->Open() != 0)
    {
        logIfOpen ("pMixerAPI->Open Failed");
        pMixerAPI.reset();
        return;
    }
    CMixerAPI& mixer = *pMixerAPI;

    uint32_t driverVersion = 0;
    if (mixer.GetControl (0, MIXER_CONTROL_DRIVER_VERSION, 0, &driverVersion) == 0 && ! isDriverVersionAccepted (driverVersion))
        refuseOldDriver(); // the scan goes on; the quit takes effect in the message loop

    for (uint16_t a = 0; a < MIXER_MAX_ADAPTERS; ++a)
    {
        char name[80];
        if (mixer.GetAdapterName (a, name) != 0)
            continue;

        const uint16_t id = mixer.GetAdapterDeviceId (a);
        uint8_t deviceId = 0, modelCode = 0;
        if (! cardRowIdentity (id, deviceId, modelCode))
            continue;

        const juce::String description = id < 0x100 ? juce::String (name)
                                                    : juce::String (a + 1) + ": " + CMixerAPI::ModelNameForDeviceId (id & 0xFF) + " in " +
                                                          CMixerAPI::ModelNameForDeviceId (id);

        const uint32_t serial = readControl (mixer, a, MIXER_CONTROL_SERIAL_NUMBER);
        const uint32_t firmware = readControl (mixer, a, MIXER_CONTROL_FIRMWARE_VERSION);
        const uint32_t firmwareDate = readControl (mixer, a, MIXER_CONTROL_FIRMWARE_DATE);
        const uint32_t pcb = readControl (mixer, a, MIXER_CONTROL_PCB_REVISION);
        const uint32_t mistat = readControl (mixer, a, MISTAT);

        // 0 and 0xFFFFFFFF mean the card has no serial number: two such cards are still two cards.
        const bool hasSerial = isSerialNumber (serial);
        if (hasSerial && hasDeviceWithSerial (serial))
            continue;

        auto row = std::make_unique<DeviceRow>();
        row->kind = ROW_CARD;
        row->mixer = &mixer;
        row->adapter = a;
        row->model = id;
        row->deviceId = deviceId;
        row->modelCode = modelCode;
        row->serial = serial;
        row->fwHi = (uint8_t) (firmware & 0xFF);
        row->fwLo = (uint8_t) ((firmware >> 8) & 0xFF);
        row->firmwareDate = firmwareDate;
        row->pcb = (uint8_t) (pcb & 0xFF);
        row->pcieState = (uint8_t) ((mistat >> MISTAT_STATE_SHIFT) & MISTAT_STATE_MASK);
        row->pcieProgress = (uint8_t) ((mistat >> MISTAT_PROGRESS_SHIFT) & MISTAT_PROGRESS_MASK);
        row->promSelect = (mistat & MISTAT_PROM2_SELECTED) != 0 ? 1 : 0;
        row->description = description;

        if (isTalunRow (*row))
        {
            auto* talun = talunAccessors.add (new TalunRegisterAccess (&mixer, a));
            row->talun = talun;
            const uint32_t talunFirmware = readControl (mixer, a, MIXER_CONTROL_FIRMWARE_VERSION);
            row->fwHi = (uint8_t) (talunFirmware & 0x3F);
            row->fwLo = (uint8_t) ((talunFirmware >> 6) & 0x3F);
            // Two statements: the high byte is read first, which one expression would leave unsequenced.
            const uint32_t dateHigh = talun->ReadByte (TalunRegisterAccess::BYTE_DATE_HIGH);
            const uint32_t dateLow = talun->ReadByte (TalunRegisterAccess::BYTE_DATE_LOW);
            row->firmwareDate = dateHigh * 256 + dateLow;
            row->serial = talun->GetSerialNumber();
            row->promSelect = talun->GetPromSelect();
        }

        if (id == kVantoTbHostCardId && (row->fwHi < 6 || (row->fwHi == 6 && row->fwLo < 5)))
            allowVantoTbRemoteScan = false;

        row->promChoice = g_bPROM1 ? (g_bPROM2 ? 2 : 0) : 1;

        addDevice (row.release());
    }
}
