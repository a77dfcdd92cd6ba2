/*
 * Builds the list of connections once, at construction, from the adapters the mixer client
 * reports, keeping each adapter whose device ID passes IsAllowed. Connection c maps to adapter
 * m_aAdapter[c], and every method goes through AdapterOf, so a number past the count becomes
 * kNoAdapter and then fails or does nothing. Start, Close, Write and Read pass straight to the
 * mixer client's MIDI calls for that adapter, with no queue or buffering of their own. The driver
 * version and date are read from the first connection's adapter and logged once the scan has
 * finished.
 */
#include "device/transport/CMidiHal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/EnglishDateText.h"
#include "device/PackedDate.h"
#include "device/ProcessGlobals.h"

// Every slot starts as kNoAdapter, so slots past the count map to no adapter. If the mixer client
// fails to open, the transport keeps zero connections and logs nothing. Adapters are scanned in
// index order with the rejected ones skipped: if only adapters 0 and 2 hold allowed IDs,
// connections 0 and 1 map to adapters 0 and 2.
CMidiHal::CMidiHal (const std::vector<uint16_t>& allowedDeviceIds) : m_pMixer (std::make_unique<CMixerAPI>())
{
    std::fill (std::begin (m_aAdapter), std::end (m_aAdapter), kNoAdapter);
    if (m_pMixer->Open() != 0)
        return;

    for (uint16_t n = 0; n < MIXER_MAX_ADAPTERS; ++n)
    {
        const uint16_t id = m_pMixer->GetAdapterDeviceId (n);
        // An ID of 0 is skipped whatever the allowed list says.
        if (id == 0 || ! IsAllowed (id, allowedDeviceIds))
            continue;
        char line[80];
        std::snprintf (line, sizeof line, "%s: Adding Connection [%d] for Card [%d] %04x", allowedDeviceIds.empty() ? "No List" : "On List",
                       m_nConnectionCount, n, id);
        logIfOpen (line);
        m_aAdapter[m_nConnectionCount++] = n;
    }

    if (m_nConnectionCount == 0)
        return;
    // Logged only when an adapter was taken, since both values are read from connection 0's
    // adapter.
    logIfOpen ("Driver Version: " + DriverVersionText (GetDriverVersion()));
    logIfOpen ("Driver Date: " + DriverDateText (GetDriverDate()));
}

// Closes the MIDI port of every adapter taken at construction, whether or not Start opened it.
CMidiHal::~CMidiHal()
{
    for (uint16_t c = 0; c < m_nConnectionCount; ++c)
        m_pMixer->MIDIClose (m_aAdapter[c]);
    m_nConnectionCount = 0;
}

// An empty list falls back to the built-in IDs; a non-empty list replaces them entirely, so a
// built-in ID missing from it is refused.
bool CMidiHal::IsAllowed (uint16_t deviceId, const std::vector<uint16_t>& allowedDeviceIds)
{
    if (allowedDeviceIds.empty())
        return std::find (std::begin (kBuiltInDeviceIds), std::end (kBuiltInDeviceIds), deviceId) != std::end (kBuiltInDeviceIds);
    return std::find (allowedDeviceIds.begin(), allowedDeviceIds.end(), deviceId) != allowedDeviceIds.end();
}

// The top three bytes give major, minor and build. A nonzero low byte adds a letter counted from
// 'a' (1 gives 'a'), so 0x02001802 gives "2.0 Build 24b".
juce::String CMidiHal::DriverVersionText (uint32_t v)
{
    char text[40];
    std::snprintf (text, sizeof text, "%d.%d Build %d", (int) (v >> 24), (int) ((v >> 16) & 0xFF), (int) ((v >> 8) & 0xFF));
    juce::String result (text);
    if ((v & 0xFF) != 0)
        result << juce::String::charToString ((juce::juce_wchar) ((v & 0xFF) + 96));
    return result;
}

// Only the low 16 bits are decoded. The month is made zero-based for juce::Time, and the date is
// taken as local time.
juce::String CMidiHal::DriverDateText (uint32_t packedDate)
{
    const PackedDateFields date = decodePackedDate (packedDate & 0xFFFF);
    // The framework would roll month 15 or day 0 over into some other day.
    if (! date.isCalendarDate())
        return "Unknown";
    return englishDateText (juce::Time (date.year, date.month - 1, date.day, 0, 0, 0, 0, true), " ");
}

// Reads from the first connection's adapter only; with no connections it returns 0 without asking
// the driver.
uint32_t CMidiHal::GetDriverVersion()
{
    uint32_t value = 0;
    if (m_nConnectionCount > 0)
        m_pMixer->GetControl (m_aAdapter[0], MIXER_CONTROL_DRIVER_VERSION, 0, &value);
    return value;
}

uint32_t CMidiHal::GetDriverDate()
{
    uint32_t value = 0;
    if (m_nConnectionCount > 0)
        m_pMixer->GetControl (m_aAdapter[0], MIXER_CONTROL_DRIVER_DATE, 0, &value);
    return value;
}

uint16_t CMidiHal::AdapterOf (uint16_t connection) const
{
    return connection < m_nConnectionCount ? m_aAdapter[connection] : kNoAdapter;
}

// The name comes from the low byte of the adapter's device ID. A number out of range gets ID 0 and
// so "Unknown!", yet the result is still true. The copy is cut to bufferSize - 1 characters and
// always terminated.
bool CMidiHal::GetName (uint16_t connection, char* buffer, int bufferSize)
{
    const uint16_t a = AdapterOf (connection);
    const uint16_t id = a == kNoAdapter ? 0 : m_pMixer->GetAdapterDeviceId (a);
    const char* name = (id & 0xFF) == 0x14 ? "Thunderbolt" : (id & 0xFF) == 0x16 ? "Thunderbolt 3" : "Unknown!";
    if (bufferSize > 0)
    {
        std::strncpy (buffer, name, (size_t) bufferSize - 1);
        buffer[bufferSize - 1] = 0;
    }
    return true;
}

bool CMidiHal::IsOpen (uint16_t connection)
{
    const uint16_t a = AdapterOf (connection);
    return a != kNoAdapter && m_pMixer->IsMidiOpen (a);
}

bool CMidiHal::Start (uint16_t connection)
{
    const uint16_t a = AdapterOf (connection);
    if (a == kNoAdapter)
        return false;
    // The port counts as open only once the driver opened it, so the next poll asks again.
    if (m_pMixer->MIDIOpen (a) != 0)
    {
        logIfOpen ("CMidiHal::Start Failed!");
        return false;
    }
    return true;
}

// A number beyond the connections has nothing to close, so it counts as closed.
bool CMidiHal::Close (uint16_t connection)
{
    const uint16_t a = AdapterOf (connection);
    if (a == kNoAdapter)
        return true;
    return m_pMixer->MIDIClose (a) == 0;
}

// An empty write only reports whether the port is open. A write to no adapter, or one longer than
// MIDI_TRANSFER_CAPACITY, fails and is logged without reaching the driver.
bool CMidiHal::Write (uint16_t connection, const uint8_t* data, int length)
{
    const uint16_t a = AdapterOf (connection);
    bool sent = false;
    if (a != kNoAdapter && NothingToWrite (length))
        sent = m_pMixer->IsMidiOpen (a);
    else if (a != kNoAdapter && (uint32_t) length <= MIDI_TRANSFER_CAPACITY) // more would go out cut short
        sent = m_pMixer->MIDIWrite (a, data, (uint32_t) length) == 0;
    if (! sent)
        logIfOpen ("CMidiHal::MIDIWrite Failed!");
    return sent;
}

// A negative maximum fails before the driver is asked; received stays 0 on every failure.
bool CMidiHal::Read (uint16_t connection, uint8_t* buffer, int maximum, int* received)
{
    *received = 0;
    const uint16_t a = AdapterOf (connection);
    if (a == kNoAdapter || maximum < 0)
        return false;
    uint32_t got = 0;
    if (m_pMixer->MIDIRead (a, buffer, (uint32_t) maximum, &got) != 0)
        return false;
    *received = (int) got;
    return true;
}

// A number out of range gives "card 65535", from kNoAdapter.
std::string CMidiHal::GetRemoteTarget (uint16_t connection)
{
    // A card has one MIDI port: the unit and its module answer alike on it.
    return "card " + std::to_string (AdapterOf (connection));
}
