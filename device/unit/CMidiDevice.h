#pragma once

// Placeholder until the remote unit model lands: the main component's timer polls units.

class CMidiDevice
{
public:
    virtual ~CMidiDevice() = default;

    // Nothing to receive yet.
    bool PollService() { return false; }
};
