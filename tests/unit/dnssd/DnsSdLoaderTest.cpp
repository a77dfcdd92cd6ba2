// The DNS-SD loader with two small libraries built beside the tests (marks 1 and 2) and with the
// system's own library: which one is taken, the box for a missing entry point, and what stays bound.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dnssd/DnsSdLoader.h"

namespace
{
// Both libraries are built from small_dnssd.c, and every entry point returns that build's mark, 1
// or 2.
constexpr const char* kComplete = TYVO_SMALL_DNSSD_COMPLETE;
constexpr const char* kWithoutResolve = TYVO_SMALL_DNSSD_WITHOUT_RESOLVE;
constexpr const char* kMissing = "/nonexistent/libdns_sd.so.1";
constexpr int kCompleteMark = 1;
constexpr int kWithoutResolveMark = 2;

struct Box
{
    std::string caption, text;
};
// Global because the hook is a plain function pointer with no context to carry a recorder.
std::vector<Box> boxes;

void recordBox (const char* caption, const char* text)
{
    boxes.push_back ({ caption, text });
}

class Loader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        boxes.clear();
        // The hook hands back the box it replaced, which TearDown restores so that no test leaves
        // recordBox installed for the next.
        previous = SetDnsSdMessageBox (recordBox);
    }
    void TearDown() override
    {
        SetDnsSdMessageBox (previous);
    }

    DnsSdMessageBox previous = nullptr;
};

TEST_F (Loader, PrefersTheFirstLibraryAndFallsBackToTheSecond)
{
    struct Case
    {
        const char* what;
        const char* preferred;
        const char* fallback;
        bool loaded;
        int mark; // of the library the forwarders reach; 0: not checked
        const char* boxCaption;
    };
    const Case cases[] = {
        { "both present: the preferred", kComplete, kWithoutResolve, true, kCompleteMark, nullptr },
        { "preferred missing: the fallback", kMissing, kComplete, true, kCompleteMark, nullptr },
        { "preferred incomplete: no fallback", kWithoutResolve, kComplete, false, 0, "DNSServiceResolve" },
        { "neither: silently nothing", kMissing, kMissing, false, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        boxes.clear();
        void* module = nullptr;
        EXPECT_EQ (LoadDnsSdFrom (&module, c.preferred, c.fallback), c.loaded);
        // The handle is kept whenever a library opened, even when the load failed later on a
        // missing entry point.
        EXPECT_EQ (module != nullptr, c.preferred != kMissing || c.fallback != kMissing) << "the handle is kept";
        if (c.mark != 0)
        {
            // A forwarder answering with a mark proves it reached that library and no other.
            EXPECT_EQ (DNSServiceRefSockFD (nullptr), c.mark);
            EXPECT_EQ (TXTRecordContainsKey (0, nullptr, "mf"), c.mark);
        }
        if (c.boxCaption == nullptr)
        {
            EXPECT_TRUE (boxes.empty());
            continue;
        }
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].caption, c.boxCaption);
        // On a missing entry point, the caption is its name and the text is fixed.
        EXPECT_EQ (boxes[0].text, "GetProcAddress failed");
    }
}

TEST_F (Loader, AMissingEntryPointKeepsWhatEarlierLoadsBoundAfterIt)
{
    void* module = nullptr;
    ASSERT_TRUE (LoadDnsSdFrom (&module, kComplete, kMissing));
    // Loading the incomplete library again rebinds the forwarders up to the missing entry point,
    // then stops; it fails each time.
    EXPECT_FALSE (LoadDnsSdFrom (&module, kWithoutResolve, kMissing));
    EXPECT_FALSE (LoadDnsSdFrom (&module, kWithoutResolve, kMissing));
    EXPECT_EQ (boxes.size(), 2u) << "the box comes at every load";

    // DNSServiceRefSockFD is bound before DNSServiceResolve and now reaches mark 2, while the TXT
    // record functions bound after it still reach mark 1.
    EXPECT_EQ (DNSServiceRefSockFD (nullptr), kWithoutResolveMark) << "bound before the missing one: replaced";
    EXPECT_EQ (TXTRecordContainsKey (0, nullptr, "mf"), kCompleteMark) << "after it: kept";
    uint8_t length = 0;
    TXTRecordGetValuePtr (0, nullptr, "mf", &length);
    EXPECT_EQ (length, kCompleteMark);
    DNSServiceRef ref = nullptr;
    // The unbound forwarder returns kDNSServiceErr_ServiceNotRunning instead of calling into any
    // library.
    EXPECT_EQ (DNSServiceResolve (&ref, 0, 0, "a", "_netaudio-arc._udp", "local.", nullptr, nullptr), kDNSServiceErr_ServiceNotRunning)
        << "the missing one is not called through";
}

// The kit draws no box of its own: the program installs one, and until then the failure still
// reaches standard error.
TEST_F (Loader, TheBoxIsTheInstalledOneOrElseALineOnStandardError)
{
    // With nullptr installed, the loader writes "caption: text" to standard error instead.
    EXPECT_EQ (SetDnsSdMessageBox (nullptr), recordBox) << "the hook hands back the box it replaced";
    void* module = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE (LoadDnsSdFrom (&module, kWithoutResolve, kMissing));
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "DNSServiceResolve: GetProcAddress failed\n");
    EXPECT_TRUE (boxes.empty());

    // Handing back the box also shows that installing nullptr put the loader's own stderr writer
    // in place, which is neither null nor recordBox.
    const DnsSdMessageBox withoutHook = SetDnsSdMessageBox (recordBox);
    EXPECT_NE (withoutHook, nullptr);
    EXPECT_NE (withoutHook, recordBox);
    EXPECT_FALSE (LoadDnsSdFrom (&module, kWithoutResolve, kMissing));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].caption, "DNSServiceResolve");
}

TEST_F (Loader, TheSystemLibraryHasAllEntryPointsAndTheForwardersReachIt)
{
    void* module = nullptr;
    // Needs the system's real DNS-SD client on the test machine.
    ASSERT_TRUE (LoadDnsSd (&module)) << "the system's DNS-SD client library (libdns_sd.so.1) is needed";
    EXPECT_TRUE (boxes.empty());
    char fullName[kDNSServiceMaxDomainName]{};
    ASSERT_EQ (DNSServiceConstructFullName (fullName, "Unit A", "_netaudio-arc._udp", "local."), 0);
    // DNS-SD full names escape a space as "\032", which shows the call went through to the real
    // library.
    EXPECT_STREQ (fullName, "Unit\\032A._netaudio-arc._udp.local");
}
} // namespace
