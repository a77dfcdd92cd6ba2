// Linked into every test program: a component made by a test requests its catalog from a loopback
// port where nothing listens, never from the real server. Tests with a server of their own set it.

#include "app/download/DownloadSettings.h"

namespace
{
const bool hermetic = []
{
    setDownloadSettings ({ "http://127.0.0.1:1/firmware/", 2000 });
    return true;
}();
} // namespace
