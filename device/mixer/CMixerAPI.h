#pragma once

// Placeholder until the driver control client lands; the main component only owns one.

class CMixerAPI
{
public:
    virtual ~CMixerAPI() = default;
};
