/*
 * Talks to the card driver through a single handle to the first mixer control device that opens.
 * Each operation sends a DeviceIoControl request carrying one of the fixed-layout records from
 * MixerRequests.h. Without a handle, every driver request fails. Per-adapter state is kept in
 * arrays indexed by adapter 0-7: whether the MIDI port is open, and the cached device ID. Open
 * clears the cached IDs, and CloseMixerDevice clears the open flags. The start and end programming
 * requests share one process-wide ProgramRequest.
 */
#include "device/mixer/CMixerAPI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>

namespace
{
// One instance for the whole process: the end request sends it back as the start left it.
ProgramRequest g_programRequest;

// One row of the model-name table: a device ID and the name GetAdapterName shows for it.
struct ModelName
{
    uint16_t id;
    const char* name;
};

// Searched front to back by ModelNameForDeviceId, which returns "Unknown!" for an ID found in no
// row; the Talun card's ID 97 is the row 0x0061.
constexpr ModelName kModelNames[] = {
    { 0x0014, "Tyvo VC-TB" }, { 0x0016, "Tyvo VC-TB3" },    { 0x0020, "TyvoDUO-A" },     { 0x0021, "TyvoDUO-B" },
    { 0x0022, "TyvoDUO-C" },  { 0x0023, "Tyvo S24" },       { 0x0024, "Tyvo DX16" },     { 0x0025, "Tyvo DX16-SRC" },
    { 0x0028, "Tyvo DX16e" }, { 0x0029, "Tyvo DX16e-SRC" }, { 0x0030, "Tyvo DX16e-50" }, { 0x0033, "Tyvo R48" },
    { 0x0034, "Tyvo R24" },   { 0x0061, "Tyvo Talun" },     { 0x2614, "Orelle 16" },     { 0x2714, "Orelle 8" },
    { 0x3114, "Vanto-TB" },   { 0x3116, "Vanto-TB3" },      { 0x6014, "Quenda-TB" },     { 0x6016, "Quenda-TB3" },
};

// Builds the record that GetControl and SetControl share. For adapter 2, control 244 and channel 0
// it holds 2, 0x30, 0x33, 244, 0, 0, 4 and a zero value.
MixerControlRequest controlRequest (uint16_t adapter, uint16_t control, uint16_t channel)
{
    MixerControlRequest r{};
    r.wAdapter = adapter;
    r.wConst30 = 0x0030;
    r.wConst33 = 0x0033;
    r.wControl = control;
    r.wChannel = channel;
    r.dwValueSize = 4;
    return r;
}
} // namespace

CMixerAPI::CMixerAPI() : m_hMixer (INVALID_HANDLE_VALUE)
{
    // Until Open has run, no MIDI port counts as open and no device ID is cached.
    std::fill (std::begin (m_aMidiOpen), std::end (m_aMidiOpen), false);
    std::fill (std::begin (m_aDeviceId), std::end (m_aDeviceId), uint16_t (0));
}

CMixerAPI::~CMixerAPI()
{
    CloseMixerDevice();
}

uint16_t CMixerAPI::Open()
{
    // A rescan opens again: the old handle would leak, and the cached IDs may belong to cards that
    // have been swapped or removed since.
    CloseMixerDevice();
    std::fill (std::begin (m_aDeviceId), std::end (m_aDeviceId), uint16_t (0));

    // Stops at the first name that opens, and that one handle carries the requests for every
    // adapter. If none of the eight opens, Open returns 1 and the handle stays invalid.
    for (int n = 0; n < MIXER_MAX_ADAPTERS; ++n)
    {
        wchar_t name[32];
        // Formats the device path: n = 3 gives \\.\TDMixer3.
        std::swprintf (name, 32, L"\\\\.\\TDMixer%d", n);
        HANDLE h = CreateFileW (name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
        {
            m_hMixer = h;
            return 0;
        }
    }
    return 1;
}

uint16_t CMixerAPI::CloseMixerDevice()
{
    // The driver closes a handle's MIDI ports with it: on a new handle they must be opened again.
    std::fill (std::begin (m_aMidiOpen), std::end (m_aMidiOpen), false);
    if (m_hMixer != INVALID_HANDLE_VALUE)
    {
        CloseHandle (m_hMixer);
        m_hMixer = INVALID_HANDLE_VALUE;
    }
    return 0;
}

// The one path to the driver: false without a handle or when DeviceIoControl fails; the returned
// byte count is not examined.
bool CMixerAPI::Request (DWORD code, void* in, DWORD inSize, void* out, DWORD outSize)
{
    if (m_hMixer == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    return DeviceIoControl (m_hMixer, code, in, inSize, out, outSize, &returned, nullptr) != 0;
}

uint16_t CMixerAPI::GetControl (uint16_t adapter, uint16_t control, uint16_t channel, uint32_t* value)
{
    MixerControlRequest r = controlRequest (adapter, control, channel);
    // The same record is passed as input and output, so the driver writes dwValue into the record
    // that carried the request.
    const bool ok = Request (IOCTL_MIXER_GET_CONTROL, &r, sizeof r, &r, sizeof r);
    if (value != nullptr)
        *value = ok ? r.dwValue : 0;
    return ok ? 0 : 1;
}

uint16_t CMixerAPI::SetControl (uint16_t adapter, uint16_t control, uint16_t channel, uint32_t value)
{
    MixerControlRequest r = controlRequest (adapter, control, channel);
    r.dwValue = value;
    return Request (IOCTL_MIXER_SET_CONTROL, &r, sizeof r, nullptr, 0) ? 0 : 1;
}

uint16_t CMixerAPI::GetAdapterDeviceId (uint16_t adapter)
{
    if (adapter >= MIXER_MAX_ADAPTERS)
        return 0;
    // Only a nonzero ID is stored. An empty slot is therefore asked about on every call, and a
    // card that appears there later is found.
    if (m_aDeviceId[adapter] != 0)
        return m_aDeviceId[adapter];

    AdapterInfoRequest r{};
    r.dwAdapter = adapter;
    if (! Request (IOCTL_MIXER_GET_ADAPTER_INFO, &r, sizeof r, &r, sizeof r))
        return 0;
    m_aDeviceId[adapter] = r.wDeviceId;
    return r.wDeviceId;
}

uint16_t CMixerAPI::GetAdapterName (uint16_t adapter, char* buffer)
{
    AdapterInfoRequest r{};
    r.dwAdapter = adapter;
    if (! Request (IOCTL_MIXER_GET_ADAPTER_INFO, &r, sizeof r, &r, sizeof r))
        return 1;
    // Adapter numbers print from 1: adapter 0 holding a Talun card gives "1: Tyvo Talun".
    std::snprintf (buffer, 80, "%d: %s", adapter + 1, ModelNameForDeviceId (r.wDeviceId));
    return 0;
}

const char* CMixerAPI::ModelNameForDeviceId (uint16_t deviceId)
{
    for (const auto& m : kModelNames)
        if (m.id == deviceId)
            return m.name;
    return "Unknown!";
}

uint16_t CMixerAPI::SendProgramRequest (bool start, uint16_t adapter, uint8_t promChoice, const void* image, uint32_t imageSize)
{
    if (start)
    {
        // Zeroing first leaves the reserved arrays zero. The image pointer is widened through
        // uintptr_t, so the 64-bit field holds the full address whether the process is 32- or
        // 64-bit.
        std::memset (&g_programRequest, 0, sizeof g_programRequest);
        g_programRequest.dwAdapter = adapter;
        g_programRequest.bPromChoice = promChoice;
        g_programRequest.qwImageAddress = (uint64_t) (uintptr_t) image;
        g_programRequest.dwImageSize = imageSize;
        return Request (IOCTL_MIXER_PROGRAM_START, &g_programRequest, sizeof g_programRequest, &g_programRequest, sizeof g_programRequest)
                   ? 0
                   : 1;
    }
    // The end request carries the record as it stood after the start request, including anything
    // the driver wrote back into it.
    return Request (IOCTL_MIXER_PROGRAM_END, &g_programRequest, sizeof g_programRequest, &g_programRequest, sizeof g_programRequest) ? 0
                                                                                                                                     : 1;
}

uint16_t CMixerAPI::MIDIOpen (uint16_t adapter)
{
    if (adapter >= MIXER_MAX_ADAPTERS)
        return 1;
    if (m_aMidiOpen[adapter])
        return 0;
    // The driver receives the adapter number as a 32-bit value.
    uint32_t number = adapter;
    // Marked open only when the driver opened it: a refused port is asked again next time.
    const bool ok = Request (IOCTL_MIXER_MIDI_OPEN, &number, sizeof number, nullptr, 0);
    m_aMidiOpen[adapter] = ok;
    return ok ? 0 : 1;
}

uint16_t CMixerAPI::MIDIClose (uint16_t adapter)
{
    if (adapter >= MIXER_MAX_ADAPTERS || ! m_aMidiOpen[adapter])
        return 0;
    // The port counts as closed before the driver answers, so after a refused close MIDIOpen will
    // send the open request again.
    m_aMidiOpen[adapter] = false;
    uint32_t number = adapter;
    return Request (IOCTL_MIXER_MIDI_CLOSE, &number, sizeof number, nullptr, 0) ? 0 : 1;
}

uint16_t CMixerAPI::MIDIRead (uint16_t adapter, uint8_t* buffer, uint32_t maximum, uint32_t* received)
{
    if (adapter >= MIXER_MAX_ADAPTERS || ! m_aMidiOpen[adapter])
        return 1;
    *received = 0;

    // Large, and used by the polling thread only: kept off the stack.
    auto r = std::make_unique<MidiTransferRequest>();
    // dwCount tells the driver how much room the data field has; the driver replaces it with the
    // number of bytes it delivered.
    std::memset (r.get(), 0, sizeof *r);
    r->dwAdapter = adapter;
    r->dwCount = MIDI_TRANSFER_CAPACITY;
    if (! Request (IOCTL_MIXER_MIDI_READ, r.get(), sizeof *r, r.get(), sizeof *r))
        return 1;
    // A read that delivers no bytes succeeds with received 0.
    if (r->dwCount == 0)
        return 0;

    // The count comes from the driver: never read past the data field.
    const uint32_t n = std::min ({ r->dwCount, maximum, MIDI_TRANSFER_CAPACITY });
    std::memcpy (buffer, r->abData, n);
    *received = n;
    return 0;
}

uint16_t CMixerAPI::MIDIWrite (uint16_t adapter, const uint8_t* data, uint32_t length)
{
    if (adapter >= MIXER_MAX_ADAPTERS || ! m_aMidiOpen[adapter])
        return 1;
    auto r = std::make_unique<MidiTransferRequest>();
    std::memset (r.get(), 0, sizeof *r);
    r->dwAdapter = adapter;
    r->dwCount = std::min (length, MIDI_TRANSFER_CAPACITY);
    std::memcpy (r->abData, data, r->dwCount);
    // Success means the driver accepted the request; nothing comes back in the record.
    return Request (IOCTL_MIXER_MIDI_WRITE, r.get(), sizeof *r, nullptr, 0) ? 0 : 1;
}
