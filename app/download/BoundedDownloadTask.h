#pragma once

// A download into a file on a thread of its own, reporting to the framework's download listener
// like the framework's own task, with two differences: the connection is made on the task's thread,
// so a request never blocks its caller, and both the connection and a transfer that receives
// nothing are bounded by a time-out, after which the task ends as failed. A connection that cannot
// be made ends the task with status 0; deleting the task cancels it without a finished call.

#include <memory>

#include <juce_core/juce_core.h>

class BoundedDownloadTask final : public juce::URL::DownloadTask, private juce::Thread
{
public:
    // Empties or creates the target and starts; nullptr when the target cannot be written.
    static std::unique_ptr<juce::URL::DownloadTask> start (const juce::URL& url, const juce::File& target,
                                                           const juce::String& extraHeaders,
                                                           juce::URL::DownloadTaskListener* listener, int timeoutMs);

    ~BoundedDownloadTask() override;

private:
    BoundedDownloadTask (const juce::URL& url, std::unique_ptr<juce::FileOutputStream> file,
                         const juce::String& extraHeaders, juce::URL::DownloadTaskListener* listener, int timeoutMs);

    void run() override;
    bool transfer (juce::WebInputStream& stream);

    const juce::URL url;
    const juce::String extraHeaders;
    juce::URL::DownloadTaskListener* const listener;
    const int timeoutMs;
    std::unique_ptr<juce::FileOutputStream> fileStream;

    juce::CriticalSection streamLock; // the stream is made on the task's thread and cancelled from others
    std::unique_ptr<juce::WebInputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (BoundedDownloadTask)
};
