/*
 * Each override passes its arguments and result straight through to the wrapped transport, held by
 * reference, so that transport must outlive this object. A subclass watches or changes a call,
 * then forwards it through the protected inner member.
 */
#pragma once

// A transport that hands every call on to another one, unchanged: a test or benchmark derives from
// it and overrides only the calls it watches.

#include "device/transport/CMidiInterface.h"

class ForwardingTransport : public CMidiInterface
{
public:
    // No copy of the transport is taken: its connections and pending bytes are shared with anyone
    // else holding it.
    explicit ForwardingTransport (CMidiInterface& to) : inner (to) {}

    void SetNameFilter (const char* text) override
    {
        inner.SetNameFilter (text);
    }
    void AddExclusion (const char* deviceName) override
    {
        inner.AddExclusion (deviceName);
    }
    uint16_t GetNumberOfConnections() override
    {
        return inner.GetNumberOfConnections();
    }
    bool GetName (uint16_t connection, char* buffer, int bufferSize) override
    {
        return inner.GetName (connection, buffer, bufferSize);
    }
    uint8_t GetType() override
    {
        return inner.GetType();
    }
    bool SetAltPort (uint16_t connection, bool on) override
    {
        return inner.SetAltPort (connection, on);
    }
    bool IsOpen (uint16_t connection) override
    {
        return inner.IsOpen (connection);
    }
    bool Start (uint16_t connection) override
    {
        return inner.Start (connection);
    }
    bool Close (uint16_t connection) override
    {
        return inner.Close (connection);
    }
    bool Write (uint16_t connection, const uint8_t* data, int length) override
    {
        return inner.Write (connection, data, length);
    }
    std::string GetRemoteTarget (uint16_t connection) override
    {
        return inner.GetRemoteTarget (connection);
    }
    // An override that returns without calling inner must set received itself, since nothing here
    // writes it.
    bool Read (uint16_t connection, uint8_t* buffer, int maximum, int* received) override
    {
        return inner.Read (connection, buffer, maximum, received);
    }

protected:
    // Being a reference, it makes the class not copy-assignable, and it is never reseated.
    CMidiInterface& inner;
};
