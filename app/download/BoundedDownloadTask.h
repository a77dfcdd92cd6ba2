#pragma once

// A download into a file on a thread of its own, reporting to the framework's download listener
// like the framework's own task, with these differences: the connection is made on the task's
// thread, so a request never blocks its caller; a download that receives nothing for the idle bound
// (the connection included) or that is not complete within its total bound ends as failed; and the
// task tells why a download failed. It speaks HTTP(S) through libcurl as the framework does: GET,
// up to five redirects (to HTTP or HTTPS only), the server's certificate checked against the
// system's CA bundle, and the body stored whatever the status. A connection that cannot be made
// ends the task with status 0; deleting the task cancels it at once, without a finished call.

#include <memory>

#include <juce_core/juce_core.h>

class BoundedDownloadTask final : public juce::URL::DownloadTask, private juce::Thread
{
public:
    struct Bounds
    {
        int idleMs = 0;  // the longest time without a byte from the server
        int totalMs = 0; // the longest time from the start to the last byte
    };

    enum class Failure
    {
        none,
        noConnection, // no response from the server
        brokenOff,    // the response ended before its end, or stayed silent for the idle bound
        overTime,     // not complete within the total bound
        notWritten,   // the file could not be written (a full disk, say)
    };

    // Empties or creates the target and starts; nullptr when the target cannot be written.
    static std::unique_ptr<juce::URL::DownloadTask> start (const juce::URL& url, const juce::File& target, const juce::String& extraHeaders,
                                                           juce::URL::DownloadTaskListener* listener, Bounds bounds);

    ~BoundedDownloadTask() override;

    // Why a finished task failed; none for a complete download, whatever its status.
    Failure failure() const
    {
        return failed;
    }

private:
    BoundedDownloadTask (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file, const juce::String& extraHeaders,
                         juce::URL::DownloadTaskListener* listener, Bounds bounds);

    void run() override;
    Failure transfer();
    bool store (const char* data, size_t size);

    static size_t onBody (char* data, size_t size, size_t count, void* task);
    static size_t onHeader (char* data, size_t size, size_t count, void* task);

    const juce::URL url;
    const juce::String extraHeaders;
    juce::URL::DownloadTaskListener* const listener;
    const Bounds bounds;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    Failure failed = Failure::none;
    bool writeFailed = false;
    juce::uint32 lastByteAt = 0;
    void* easyHandle = nullptr; // the transfer's, used on the task's thread only

    juce::CriticalSection wakeLock; // the transfer's handle is made on the task's thread and woken from others
    void* multi = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BoundedDownloadTask)
};

// Why a finished download failed: a BoundedDownloadTask's own account, or for another task what its
// status and error tell.
BoundedDownloadTask::Failure downloadFailure (const juce::URL::DownloadTask& task);
