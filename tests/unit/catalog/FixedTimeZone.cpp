// Image dates are local dates. The catalog tests run in a zone far east of UTC without daylight
// saving (UTC+9:30), where a date taken from UTC is the day before for a time early in the morning.

#include <cstdlib>
#include <ctime>

namespace
{
const bool timeZoneFixed = []
{
    setenv ("TZ", "ACST-9:30", 1);
    tzset();
    return true;
}();
} // namespace
