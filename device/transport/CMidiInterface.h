#pragma once

// One transport that carries the raw bytes of register messages to remote units. Each transport
// offers connections numbered from 0; one remote unit is bound to one connection.

#include <cstdint>
#include <string>

// What GetType reports; a unit's row takes it as its kind.
enum : uint8_t
{
    TRANSPORT_DRIVER_MIDI = 1,
    TRANSPORT_USB_MIDI = 2,
    TRANSPORT_NETWORK = 3
};

// A write of this length has nothing to send; every transport treats it alike.
constexpr bool NothingToWrite (int length)
{
    return length <= 0;
}

class CMidiInterface
{
public:
    virtual ~CMidiInterface() = default;

    virtual void SetNameFilter (const char* text) = 0;
    virtual void AddExclusion (const char* deviceName) = 0;
    virtual uint16_t GetNumberOfConnections() = 0;
    virtual bool GetName (uint16_t connection, char* buffer, int bufferSize) = 0;
    // One of TRANSPORT_DRIVER_MIDI, TRANSPORT_USB_MIDI, TRANSPORT_NETWORK.
    virtual uint8_t GetType() = 0;
    virtual bool SetAltPort (uint16_t connection, bool on) = 0;
    virtual bool IsOpen (uint16_t connection) = 0;
    virtual bool Start (uint16_t connection) = 0;
    virtual bool Close (uint16_t connection) = 0;
    // Sends the bytes as one unit; false when they were not sent. No bytes (see NothingToWrite) is
    // no failure: nothing goes out and the result is true wherever bytes could have been sent.
    virtual bool Write (uint16_t connection, const uint8_t* data, int length) = 0;
    // Delivers at most maximum bytes of what arrived since the last Read; false when the
    // connection cannot be read.
    virtual bool Read (uint16_t connection, uint8_t* buffer, int maximum, int* received) = 0;
    // The remote end of a connection, named alike by every transport object that reaches it (the
    // unit's network address, the card, the USB ports), so that what is known of it outlives the
    // objects a rescan replaces.
    virtual std::string GetRemoteTarget (uint16_t connection) = 0;
};
