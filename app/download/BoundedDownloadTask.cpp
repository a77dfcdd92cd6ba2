#include "app/download/BoundedDownloadTask.h"

#include <cerrno>
#include <cstring>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/io/WriteAll.h"

namespace
{
// The transfer's own buffer: large reads keep a fast download from costing a call per few KiB.
constexpr long receiveBufferBytes = 512 * 1024;
// How long the task's thread sleeps at most between looks at its bounds.
constexpr int longestWaitMs = 250;

struct EasyDeleter
{
    void operator() (CURL* easy) const
    {
        curl_easy_cleanup (easy);
    }
};
struct MultiDeleter
{
    void operator() (CURLM* multi) const
    {
        curl_multi_cleanup (multi);
    }
};
struct HeaderListDeleter
{
    void operator() (curl_slist* list) const
    {
        curl_slist_free_all (list);
    }
};

juce::uint32 now()
{
    return juce::Time::getMillisecondCounter();
}

// From an HTTPS address nothing else: a redirect must not take the request, or what it brings,
// to a path anyone could read or change.
const char* allowedProtocols (const juce::URL& url)
{
    return url.getScheme().equalsIgnoreCase ("https") ? "https" : "http,https";
}
} // namespace

std::unique_ptr<juce::URL::DownloadTask> BoundedDownloadTask::start (const juce::URL& url, const juce::File& target,
                                                                     const juce::String& extraHeaders,
                                                                     juce::URL::DownloadTaskListener* listener, Bounds bounds,
                                                                     const juce::File& certificateAuthorities)
{
    // Once, before the first task's thread: the library's set-up is not for two threads at once.
    static const bool curlReady = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (! curlReady)
        return nullptr;

    target.deleteFile();
    const int file = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return nullptr;
    return std::unique_ptr<juce::URL::DownloadTask> (
        new BoundedDownloadTask (url, target, file, extraHeaders, listener, bounds, certificateAuthorities));
}

BoundedDownloadTask::BoundedDownloadTask (const juce::URL& urlToUse, const juce::File& target, int fileDescriptor,
                                          const juce::String& headers, juce::URL::DownloadTaskListener* listenerToUse, Bounds boundsToUse,
                                          const juce::File& authorities) :
    juce::Thread ("DownloadTask thread"),
    url (urlToUse), extraHeaders (headers), listener (listenerToUse), bounds (boundsToUse), certificateAuthorities (authorities),
    file (fileDescriptor)
{
    targetLocation = target;
    httpCode = 0;
    startThread();
}

BoundedDownloadTask::~BoundedDownloadTask()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock lock (wakeLock);
        if (multi != nullptr)
            curl_multi_wakeup (static_cast<CURLM*> (multi));
    }
    waitForThreadToExit (-1);
    if (file >= 0) // a thread that never ran
        ::close (file);
}

void BoundedDownloadTask::run()
{
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList; // outlives the transfer that sends it
    std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
    for (const auto& line : juce::StringArray::fromLines (extraHeaders))
        if (line.isNotEmpty())
            headerList.reset (curl_slist_append (headerList.release(), line.toRawUTF8()));

    const auto address = url.toString (true);
    const auto protocols = allowedProtocols (url);
    const auto authorities = certificateAuthorities.getFullPathName();
    auto* e = easy.get();
    easyHandle = e;
    const bool ready =
        e != nullptr && curl_easy_setopt (e, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK && curl_easy_setopt (e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK && curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        (authorities.isEmpty() || curl_easy_setopt (e, CURLOPT_CAINFO, authorities.toRawUTF8()) == CURLE_OK) &&
        // A body announced past the bound is refused before its first byte.
        curl_easy_setopt (e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) bounds.maxBytes) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_HTTPHEADER, headerList.get()) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_BUFFERSIZE, receiveBufferBytes) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, onBody) == CURLE_OK && curl_easy_setopt (e, CURLOPT_WRITEDATA, this) == CURLE_OK &&
        curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK && curl_easy_setopt (e, CURLOPT_HEADERDATA, this) == CURLE_OK;

    failed = ready ? transfer() : Failure::noConnection;
    // Closed before the listener hears of it, so that the file is complete or can be deleted; some
    // file systems tell of a full disk only here.
    if (::close (file) != 0 && failed == Failure::none)
        failed = Failure::notWritten;
    file = -1;
    error = failed != Failure::none;
    finished = true;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, ! error);
}

BoundedDownloadTask::Failure BoundedDownloadTask::transfer()
{
    auto* easy = static_cast<CURL*> (easyHandle);
    std::unique_ptr<CURLM, MultiDeleter> transfers (curl_multi_init());
    if (transfers == nullptr || curl_multi_add_handle (transfers.get(), easy) != CURLM_OK)
        return Failure::noConnection;
    {
        const juce::ScopedLock lock (wakeLock);
        multi = transfers.get();
    }

    const auto startedAt = now();
    lastByteAt = startedAt;
    bool overTime = false;
    for (int running = 1; running != 0 && ! threadShouldExit();)
    {
        if (curl_multi_perform (transfers.get(), &running) != CURLM_OK)
            break;
        if (running == 0)
            break;

        const auto t = now();
        const auto totalLeft = (juce::int64) bounds.totalMs - (juce::int64) (t - startedAt);
        const auto idleLeft = (juce::int64) bounds.idleMs - (juce::int64) (t - lastByteAt);
        overTime = totalLeft <= 0;
        if (overTime || idleLeft <= 0)
            break;
        curl_multi_poll (transfers.get(), nullptr, 0, (int) juce::jmin ((juce::int64) longestWaitMs, totalLeft, idleLeft), nullptr);
    }

    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int queued = 0;
    while (auto* message = curl_multi_info_read (transfers.get(), &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;

    long status = 0;
    curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    httpCode = (int) status;

    {
        const juce::ScopedLock lock (wakeLock);
        multi = nullptr;
    }
    curl_multi_remove_handle (transfers.get(), easy);

    if (result == CURLE_OK)
        return Failure::none;
    if (writeFailed)
        return Failure::notWritten;
    if (pastMaxBytes || result == CURLE_FILESIZE_EXCEEDED)
        return Failure::tooLarge;
    if (result == CURLE_TOO_MANY_REDIRECTS)
        return Failure::redirectedTooOften;
    if (result == CURLE_UNSUPPORTED_PROTOCOL && httpCode >= 300 && httpCode < 400)
        return Failure::redirectRefused;
    if (httpCode <= 0)
        return Failure::noConnection;
    // The status is still the redirect's: the connection after it failed (a certificate refused,
    // say) before any response.
    long redirects = 0;
    curl_easy_getinfo (easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (httpCode >= 300 && httpCode < 400 && responses <= redirects)
        return Failure::redirectNoResponse;
    if (overTime)
        return Failure::overTime;
    return Failure::brokenOff;
}

bool BoundedDownloadTask::store (const char* data, size_t size)
{
    lastByteAt = now();
    // The first body bytes are the final response's: those of the redirects before it are skipped.
    if (downloaded == 0)
    {
        curl_off_t length = -1;
        if (curl_easy_getinfo (static_cast<CURL*> (easyHandle), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            contentLength = (juce::int64) length;
    }
    // Stopped before the byte past the bound, for a server that announced no length or a wrong one.
    if ((juce::int64) size > bounds.maxBytes - downloaded)
    {
        pastMaxBytes = true;
        return false;
    }
    if (! writeAll (file, data, size))
    {
        writeFailed = true;
        return false;
    }
    downloaded += (juce::int64) size;
    if (listener != nullptr)
        listener->progress (this, downloaded, contentLength);
    return true;
}

size_t BoundedDownloadTask::onBody (char* data, size_t, size_t count, void* taskPointer)
{
    auto& task = *static_cast<BoundedDownloadTask*> (taskPointer);
    return task.store (data, count) ? count : 0;
}

// Headers count as signs of life too.
size_t BoundedDownloadTask::onHeader (char* data, size_t, size_t count, void* taskPointer)
{
    auto& task = *static_cast<BoundedDownloadTask*> (taskPointer);
    task.lastByteAt = now();
    if (count >= 5 && std::memcmp (data, "HTTP/", 5) == 0)
        ++task.responses;
    return count;
}

BoundedDownloadTask::Failure downloadFailure (const juce::URL::DownloadTask& task)
{
    if (auto* bounded = dynamic_cast<const BoundedDownloadTask*> (&task))
        return bounded->failure();
    if (task.statusCode() <= 0)
        return BoundedDownloadTask::Failure::noConnection;
    return task.hadError() ? BoundedDownloadTask::Failure::brokenOff : BoundedDownloadTask::Failure::none;
}
