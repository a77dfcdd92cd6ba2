/*
 * Keeps one pending range per target in a map behind one mutex, both created on first use. A count
 * is kept beside them for the lock-free check in AnyUnanswered, which may lag a change being made
 * at that moment.
 */
#include "device/sysex/UnansweredReads.h"

#include <atomic>
#include <map>
#include <mutex>

namespace UnansweredReads
{
namespace
{
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Range>& marks()
{
    static std::map<std::string, Range> m;
    return m;
}

// The number of marks, kept beside them under the lock and read without it.
std::atomic<size_t> markCount{ 0 };

void countMarks()
{
    markCount = marks().size();
}
} // namespace

bool Begin (const std::string& target, Range read, Range* pending)
{
    std::lock_guard<std::mutex> guard (lock());
    // emplace leaves an existing mark untouched, so a second Begin neither replaces nor extends
    // it.
    const auto [at, added] = marks().emplace (target, read);
    if (! added && pending != nullptr)
        *pending = at->second;
    countMarks();
    return added;
}

void Withdraw (const std::string& target)
{
    std::lock_guard<std::mutex> guard (lock());
    marks().erase (target);
    countMarks();
}

bool Answer (const std::string& target, Range reply)
{
    std::lock_guard<std::mutex> guard (lock());
    const auto at = marks().find (target);
    // Only a reply whose first and count both match clears the mark.
    if (at == marks().end() || at->second.first != reply.first || at->second.count != reply.count)
        return false;
    marks().erase (at);
    countMarks();
    return true;
}

bool AnyUnanswered()
{
    return markCount.load() != 0;
}

void ForgetAll()
{
    std::lock_guard<std::mutex> guard (lock());
    marks().clear();
    countMarks();
}
} // namespace UnansweredReads
