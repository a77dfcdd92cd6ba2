#pragma once

// Client of the card driver's mixer control device: driver controls per adapter, adapter device IDs,
// the adapters' MIDI ports and PCI Express flash programming. Every operation answers 0 for success
// and 1 for failure (the opposite sense of the transports' booleans) and logs nothing.

#include <cstdint>

#include "device/mixer/MixerRequests.h"

class CMixerAPI
{
public:
    CMixerAPI();
    virtual ~CMixerAPI();

    CMixerAPI (const CMixerAPI&) = delete;
    CMixerAPI& operator= (const CMixerAPI&) = delete;

    // Opens the first of "\\.\TDMixer0".."\\.\TDMixer7" that exists. A handle held from an earlier
    // Open is closed first, with its MIDI ports, and the device-ID cache starts empty: cards may have
    // changed since.
    uint16_t Open();
    uint16_t CloseMixerDevice();

    // On failure value is 0.
    uint16_t GetControl (uint16_t adapter, uint16_t control, uint16_t channel, uint32_t* value);
    uint16_t SetControl (uint16_t adapter, uint16_t control, uint16_t channel, uint32_t value);

    // The adapter's device ID, 0 for an empty slot or a failed request. A nonzero ID is cached
    // until the next Open.
    uint16_t GetAdapterDeviceId (uint16_t adapter);
    // Always asks the driver: "<adapter + 1>: <model name>" into an 80-character buffer.
    uint16_t GetAdapterName (uint16_t adapter, char* buffer);
    static const char* ModelNameForDeviceId (uint16_t deviceId);

    // start: fills the process-wide ProgramRequest and sends IOCTL_MIXER_PROGRAM_START. The image
    // must stay in place until the end request returns. !start: sends IOCTL_MIXER_PROGRAM_END with
    // the record as the start request (and the driver) left it; the other arguments are unused.
    uint16_t SendProgramRequest (bool start, uint16_t adapter, uint8_t promChoice, const void* image, uint32_t imageSize);

    // Marks the port open only when the driver opened it.
    uint16_t MIDIOpen (uint16_t adapter);
    uint16_t MIDIClose (uint16_t adapter);
    // Copies at most min(maximum, 2048) of the bytes the driver delivered.
    uint16_t MIDIRead (uint16_t adapter, uint8_t* buffer, uint32_t maximum, uint32_t* received);
    // At most 2048 bytes go into one request; the rest is not sent.
    uint16_t MIDIWrite (uint16_t adapter, const uint8_t* data, uint32_t length);

    bool IsOpen() const
    {
        return m_hMixer != INVALID_HANDLE_VALUE;
    }
    bool IsMidiOpen (uint16_t adapter) const
    {
        return adapter < MIXER_MAX_ADAPTERS && m_aMidiOpen[adapter];
    }

private:
    bool Request (DWORD code, void* in, DWORD inSize, void* out, DWORD outSize);

    bool m_aMidiOpen[MIXER_MAX_ADAPTERS];
    uint16_t m_aDeviceId[MIXER_MAX_ADAPTERS];
    HANDLE m_hMixer;
};
