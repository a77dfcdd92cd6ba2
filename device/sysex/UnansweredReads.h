#pragma once

// The reads whose answer is the only word a run takes (the bank read, the erase and switch checks),
// by remote target, for the life of the program. A reply carries nothing that ties it to its request
// but its range, so while one such read of a target is unanswered no other may go to that target:
// its late answer could pass for the new one. The mark outlives the unit objects and transports that
// a rescan replaces, since the late answer may reach the new ones; only that answer clears it.
// Thread-safe: the programming thread and the message thread reach different units at once.

#include <cstdint>
#include <string>

namespace UnansweredReads
{
struct Range
{
    uint16_t first = 0;
    uint16_t count = 0;
};

// Marks a read of count registers from first as sent to target, unless one is unanswered there;
// then false, with that one in pending.
bool Begin (const std::string& target, Range read, Range* pending);
// The read marked with Begin did not go out after all.
void Withdraw (const std::string& target);
// A reply of that range came from target: true when it is the answer to the unanswered read,
// whose mark it clears.
bool Answer (const std::string& target, Range reply);
// Whether any target has an unanswered read: every reply is parsed, but only while this holds can
// one be an answer, so the parser names its target only then.
bool AnyUnanswered();
// Test programs start each test with nothing unanswered.
void ForgetAll();
} // namespace UnansweredReads
