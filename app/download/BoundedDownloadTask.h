#pragma once

// A download into a file on a thread of its own, reporting to the framework's download listener
// like the framework's own task, with these differences: the connection is made on the task's
// thread, so a request never blocks its caller; a download that receives nothing for the idle bound
// (the connection included), that is not complete within its total bound or whose body would pass
// its byte bound ends as failed; a download counts as complete only when every byte reached the
// file; and the task tells why a download failed. It speaks HTTP(S) through libcurl as the framework
// does: GET, up to five redirects (from HTTPS to HTTPS only, from HTTP to HTTP or HTTPS), the
// server's certificate and name checked against the system's CA bundle, and the body stored
// whatever the status. A connection that cannot be made ends the task with status 0; deleting the
// task cancels it at once, without a finished call.

#include <memory>

#include <juce_core/juce_core.h>

class BoundedDownloadTask final : public juce::URL::DownloadTask, private juce::Thread
{
public:
    struct Bounds
    {
        int idleMs = 0;           // the longest time without a byte from the server
        int totalMs = 0;          // the longest time from the start to the last byte
        juce::int64 maxBytes = 0; // the largest body taken, announced or received
    };

    enum class Failure
    {
        none,
        noConnection,       // no response from the server
        brokenOff,          // the response ended before its end, or stayed silent for the idle bound
        overTime,           // not complete within the total bound
        tooLarge,           // the body is announced or received past the byte bound
        redirectedTooOften, // more redirects than maxRedirects
        redirectRefused,    // a redirect to a scheme not allowed (from HTTPS, anything but HTTPS)
        redirectNoResponse, // a redirect followed, and no response came from where it led
        notWritten,         // the file could not be written (a full disk, say)
    };

    // As many as the framework's own requests follow.
    static constexpr long maxRedirects = 5;

    // Empties or creates the target and starts; nullptr when the target cannot be written. The
    // server's certificate is checked against the system's CA bundle, or against the given file.
    static std::unique_ptr<juce::URL::DownloadTask> start (const juce::URL& url, const juce::File& target, const juce::String& extraHeaders,
                                                           juce::URL::DownloadTaskListener* listener, Bounds bounds,
                                                           const juce::File& certificateAuthorities = {});

    ~BoundedDownloadTask() override;

    // Why a finished task failed; none for a complete download, whatever its status.
    Failure failure() const
    {
        return failed;
    }

private:
    BoundedDownloadTask (const juce::URL& url, const juce::File& target, int fileDescriptor, const juce::String& extraHeaders,
                         juce::URL::DownloadTaskListener* listener, Bounds bounds, const juce::File& certificateAuthorities);

    void run() override;
    Failure transfer();
    bool store (const char* data, size_t size);

    static size_t onBody (char* data, size_t size, size_t count, void* task);
    static size_t onHeader (char* data, size_t size, size_t count, void* task);

    const juce::URL url;
    const juce::String extraHeaders;
    juce::URL::DownloadTaskListener* const listener;
    const Bounds bounds;
    const juce::File certificateAuthorities;
    // Written straight, not through the framework's stream: that drops a short write when it flushes
    // its buffer, so a file cut short by a full disk would pass as whole, and its flush waits until
    // the disk holds the file, which doubled the time of a fast download.
    int file = -1;
    Failure failed = Failure::none;
    bool writeFailed = false;
    bool pastMaxBytes = false;
    juce::uint32 lastByteAt = 0;
    int responses = 0;          // status lines received, those of the redirects included
    void* easyHandle = nullptr; // the transfer's, used on the task's thread only

    juce::CriticalSection wakeLock; // the transfer's handle is made on the task's thread and woken from others
    void* multi = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BoundedDownloadTask)
};

// Why a finished download failed: a BoundedDownloadTask's own account, or for another task what its
// status and error tell.
BoundedDownloadTask::Failure downloadFailure (const juce::URL::DownloadTask& task);
