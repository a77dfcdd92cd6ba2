#include "app/download/BoundedDownloadTask.h"

std::unique_ptr<juce::URL::DownloadTask> BoundedDownloadTask::start (const juce::URL& url, const juce::File& target,
                                                                     const juce::String& extraHeaders,
                                                                     juce::URL::DownloadTaskListener* listener, int timeoutMs)
{
    target.deleteFile();
    auto file = target.createOutputStream();
    if (file == nullptr || file->failedToOpen())
        return nullptr;
    return std::unique_ptr<juce::URL::DownloadTask> (
        new BoundedDownloadTask (url, std::move (file), extraHeaders, listener, timeoutMs));
}

BoundedDownloadTask::BoundedDownloadTask (const juce::URL& urlToUse, std::unique_ptr<juce::FileOutputStream> file,
                                          const juce::String& headers, juce::URL::DownloadTaskListener* listenerToUse,
                                          int timeout)
    : juce::Thread ("DownloadTask thread"),
      url (urlToUse),
      extraHeaders (headers),
      listener (listenerToUse),
      timeoutMs (timeout),
      fileStream (std::move (file))
{
    targetLocation = fileStream->getFile();
    httpCode = 0;
    startThread();
}

BoundedDownloadTask::~BoundedDownloadTask()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }
    waitForThreadToExit (-1);
}

void BoundedDownloadTask::run()
{
    {
        const juce::ScopedLock lock (streamLock);
        if (threadShouldExit())
            return;
        stream = std::make_unique<juce::WebInputStream> (url, false);
        stream->withExtraHeaders (extraHeaders);
        stream->withConnectionTimeout (timeoutMs);
    }

    // The framework's connect returns true for a refused connection too, with status 0.
    const bool connected = stream->connect (nullptr) && stream->getStatusCode() > 0;
    if (connected)
    {
        httpCode = stream->getStatusCode();
        contentLength = stream->getTotalLength();
        error = ! transfer (*stream);
    }
    else
    {
        error = true;
    }

    // Closed before the listener hears of it, so that the file is complete or can be deleted.
    fileStream.reset();
    finished = true;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, ! error);
}

bool BoundedDownloadTask::transfer (juce::WebInputStream& input)
{
    juce::HeapBlock<char> buffer (0x8000);
    while (! (input.isExhausted() || input.isError() || threadShouldExit()))
    {
        if (listener != nullptr)
            listener->progress (this, downloaded, contentLength);

        const auto wanted = contentLength < 0 ? (juce::int64) 0x8000 : juce::jmin ((juce::int64) 0x8000, contentLength - downloaded);
        if (wanted <= 0)
            break;

        const auto got = input.read (buffer.get(), static_cast<int> (wanted));
        if (got < 0 || threadShouldExit() || input.isError())
            return false;

        if (got > 0 && ! fileStream->write (buffer.get(), static_cast<size_t> (got)))
            return false;
        downloaded += got;
    }

    if (threadShouldExit() || input.isError())
        return false;
    if (contentLength >= 0 && downloaded != contentLength)
        return false; // cut short
    fileStream->flush();
    return fileStream->getStatus().wasOk();
}
