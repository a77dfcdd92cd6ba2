/*
 * Answers the setup layer's file-queue notifications. Copy, rename, delete and backup errors abort
 * the queue at once. A request for missing source media is retried, with the context's pause
 * between tries, until the context's retry count runs out. Any other notification goes ahead.
 * Before each abort, the notification, file and error code are stored in the context for the
 * caller to report.
 */
#include "installer/InstallQueueCallback.h"

#include <thread>

#include "platform/setup/LastError.h"

namespace
{
void record (InstallQueueContext* context, UINT notification, const std::string& file, DWORD error)
{
    // A null context still aborts the queue; only the record of what failed is lost.
    if (context == nullptr)
        return;
    context->failedNotification = notification;
    context->failedFile = file;
    context->failedError = error;
}

std::string text (LPCSTR value)
{
    return value != nullptr ? value : "";
}
} // namespace

UINT InstallQueueCallback (PVOID context, UINT notification, UINT_PTR param1, UINT_PTR)
{
    auto* install = static_cast<InstallQueueContext*> (context);
    switch (notification)
    {
        case SPFILENOTIFY_DELETEERROR:
        case SPFILENOTIFY_RENAMEERROR:
        case SPFILENOTIFY_COPYERROR:
        case SPFILENOTIFY_BACKUPERROR:
        {
            const auto* paths = reinterpret_cast<const FILEPATHS_A*> (param1);
            record (install, notification, paths != nullptr ? text (paths->Target) : std::string(),
                    paths != nullptr ? paths->Win32Error : 0);
            return FILEOP_ABORT;
        }

        case SPFILENOTIFY_NEEDMEDIA:
        {
            // With kMaxSourceRetries at 3, the fourth request for the same media aborts. A null
            // context aborts on the first request.
            if (install != nullptr && install->sourceRetries < InstallQueueContext::kMaxSourceRetries)
            {
                ++install->sourceRetries;
                std::this_thread::sleep_for (install->sourceRetryPause);
                return FILEOP_RETRY;
            }
            const auto* media = reinterpret_cast<const SOURCE_MEDIA_A*> (param1);
            std::string file;
            if (media != nullptr)
                file = text (media->SourcePath) + "\\" + text (media->SourceFile);
            record (install, notification, file, ERROR_FILE_NOT_FOUND);
            return FILEOP_ABORT;
        }

        default: return FILEOP_DOIT;
    }
}
