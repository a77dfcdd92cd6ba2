#pragma once

// Placeholder until the Talun card access lands.

class TalunRegisterAccess
{
public:
    virtual ~TalunRegisterAccess() = default;
};
