/*
 * Checks InstallQueueCallback against its context: file error notifications answer FILEOP_ABORT
 * and record the notification, the target path and the Win32 error, while queue and copy progress
 * answer FILEOP_DOIT and leave the context empty. A missing source is retried a bounded number of
 * times and then recorded as the failure; a null context aborts at once.
 */
#include <gtest/gtest.h>

#include "installer/InstallQueueCallback.h"
#include "platform/setup/LastError.h"

TEST (InstallQueueCallback, FailedFileOperationsEndTheSection)
{
    // Fields in order target, source, Win32 error and flags; the failing cases expect the target
    // and this error in the context.
    FILEPATHS_A paths{ "C:\\Program Files\\Tyvo Sound Works\\TyvoFirmware.exe", "Z:\\dl\\TyvoFirmware.exe", ERROR_ACCESS_DENIED, 0 };
    const struct
    {
        UINT notification;
        UINT answer;
    } cases[] = {
        { SPFILENOTIFY_DELETEERROR, FILEOP_ABORT }, { SPFILENOTIFY_RENAMEERROR, FILEOP_ABORT }, { SPFILENOTIFY_COPYERROR, FILEOP_ABORT },
        { SPFILENOTIFY_BACKUPERROR, FILEOP_ABORT }, { SPFILENOTIFY_STARTQUEUE, FILEOP_DOIT },   { SPFILENOTIFY_STARTSUBQUEUE, FILEOP_DOIT },
        { SPFILENOTIFY_STARTCOPY, FILEOP_DOIT },    { SPFILENOTIFY_ENDCOPY, FILEOP_DOIT },      { SPFILENOTIFY_ENDQUEUE, FILEOP_DOIT },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.notification);
        // A fresh context per case, so the passing cases prove the failure fields stay zero and
        // empty.
        InstallQueueContext context;
        EXPECT_EQ (InstallQueueCallback (&context, c.notification, (UINT_PTR) &paths, 0), c.answer);
        const bool failed = c.answer == FILEOP_ABORT;
        EXPECT_EQ (context.failedNotification, failed ? c.notification : 0u);
        EXPECT_EQ (context.failedFile, failed ? std::string (paths.Target) : std::string());
        EXPECT_EQ (context.failedError, failed ? ERROR_ACCESS_DENIED : 0u);
    }
}

TEST (InstallQueueCallback, AMissingSourceIsRetriedAFewTimesOnly)
{
    SOURCE_MEDIA_A media{ nullptr, nullptr, "", "Z:\\dl", "TyvoFirmware.exe", 0 };
    InstallQueueContext context;
    // No pause, so the retries run without waiting.
    context.sourceRetryPause = std::chrono::milliseconds (0);

    int retries = 0;
    // ASSERT_LE ends the test if the callback keeps answering FILEOP_RETRY past the limit, instead
    // of looping forever.
    while (InstallQueueCallback (&context, SPFILENOTIFY_NEEDMEDIA, (UINT_PTR) &media, 0) == FILEOP_RETRY)
        ASSERT_LE (++retries, InstallQueueContext::kMaxSourceRetries);
    EXPECT_EQ (retries, InstallQueueContext::kMaxSourceRetries);
    EXPECT_EQ (context.failedNotification, SPFILENOTIFY_NEEDMEDIA);
    // The recorded file is the source path and file name joined: Z:\dl plus TyvoFirmware.exe.
    EXPECT_EQ (context.failedFile, "Z:\\dl\\TyvoFirmware.exe");
    EXPECT_EQ (InstallQueueCallback (nullptr, SPFILENOTIFY_NEEDMEDIA, (UINT_PTR) &media, 0), FILEOP_ABORT);
}
