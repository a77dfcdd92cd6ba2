/*
 * Commits a list of file copies in two phases and reports each step to a setup-style callback,
 * which may retry, skip, redirect or abort. Queue::run first stages every copy as a complete temp
 * beside its target (stage). It then renames each temp over its target (replace), keeping a hard
 * link to any old target as a backup. When every rename succeeds the backups are deleted; on any
 * failure rollBack walks the staged list in reverse. The code recorded by fail becomes the
 * thread's last error only after the ENDQUEUE notification.
 */
#include "platform/setup/FileQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/setup/FileCopy.h"
#include "platform/setup/LastError.h"
#include "platform/setup/WindowsPaths.h"

namespace
{
// One copy between its two phases: tempLocal holds the new content, backupLocal a hard link to the
// old target, and replaced records whether the rename happened, which decides what rollBack
// undoes.
struct Staged
{
    std::string targetWindows;
    std::string targetLocal;
    std::string tempLocal;
    std::string backupLocal; // empty: no old file kept
    bool hadTarget = false;
    bool replaced = false;
};

std::string joinWindows (const std::string& folder, const std::string& name)
{
    // Adds a backslash only when needed: "C:\A" and "C:\A\" both join with "b" to give "C:\A\b",
    // and an empty folder leaves the bare name.
    return folder.empty() || folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string windowsName (const std::string& local)
{
    // Falls back to the local path when it has no Windows form, so the callback always receives
    // some name.
    return windowsPathFor (local).value_or (local);
}

bool exists (const std::string& local)
{
    struct stat info
    {
    };
    // lstat, so a dangling symbolic link still counts as an existing target.
    return ::lstat (local.c_str(), &info) == 0;
}

// Keeps the old target under a new name beside it; 0 or an errno value.
int keepOld (Staged& file)
{
    removeLeftovers (file.targetLocal, kOldCopyTag);
    // A hard link keeps the old content reachable after the rename takes over the target's name,
    // without copying it; names end in attempt numbers 0 to 99, and EEXIST is returned once all
    // 100 are taken.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto name = besideName (file.targetLocal, kOldCopyTag) + std::to_string (attempt);
        if (::link (file.targetLocal.c_str(), name.c_str()) == 0)
        {
            file.backupLocal = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

void rollBack (std::vector<Staged>& staged)
{
    // Reverse order undoes the latest replacement first. A replaced target gets its backup renamed
    // back, or is unlinked when no target existed before; a target not yet replaced only loses its
    // backup link.
    for (auto it = staged.rbegin(); it != staged.rend(); ++it)
    {
        if (it->replaced)
        {
            if (! it->backupLocal.empty())
                ::rename (it->backupLocal.c_str(), it->targetLocal.c_str());
            else if (! it->hadTarget)
                ::unlink (it->targetLocal.c_str());
        }
        else
        {
            if (! it->backupLocal.empty())
                ::unlink (it->backupLocal.c_str());
        }
        // Temps are cleared after a rename or a skip, so only those never renamed are removed
        // here.
        if (! it->tempLocal.empty())
            ::unlink (it->tempLocal.c_str());
    }
}

class Queue
{
public:
    Queue (PSP_FILE_CALLBACK_A cb, PVOID ctx) : callback (cb), context (ctx) {}

    bool run (const std::vector<QueuedCopy>& copies)
    {
        // A zero answer to either start notification ends the queue with the default failure,
        // ERROR_CANCELLED.
        bool ok = notify (SPFILENOTIFY_STARTQUEUE, 0, 0) != 0 && notify (SPFILENOTIFY_STARTSUBQUEUE, FILEOP_COPY, copies.size()) != 0;
        for (size_t i = 0; ok && i < copies.size(); ++i)
            ok = stage (copies[i]);
        ok = ok && notify (SPFILENOTIFY_ENDSUBQUEUE, FILEOP_COPY, 0) != 0;
        // Renames begin only after every copy is staged and ENDSUBQUEUE is accepted, so a failure
        // while staging never touches a target.
        for (size_t i = 0; ok && i < staged.size(); ++i)
            ok = replace (staged[i]);

        if (ok)
        {
            for (auto& file : staged)
                if (! file.backupLocal.empty())
                    ::unlink (file.backupLocal.c_str());
        }
        else
            rollBack (staged);

        notify (SPFILENOTIFY_ENDQUEUE, ok ? 1 : 0, 0);
        // Set after the ENDQUEUE notification, so nothing the callback does to the last error
        // replaces failure.
        if (! ok)
            SetLastError (failure);
        return ok;
    }

private:
    enum class Answer
    {
        proceed,
        skip,
        abort
    };

    UINT notify (UINT code, UINT_PTR param1, UINT_PTR param2)
    {
        return callback (context, code, param1, param2);
    }

    bool fail (DWORD error)
    {
        failure = error;
        return false;
    }

    // Asks about an operation that failed with errno value error; proceed means try again.
    Answer askAfterError (UINT code, const std::string& target, const std::string& source, int error, std::string* newFolder)
    {
        // The callback sees the Windows code, and that same code becomes the failure when it
        // answers FILEOP_ABORT; any unlisted answer is recorded as ERROR_INVALID_PARAMETER.
        const DWORD win32 = win32ErrorFromErrno (error);
        FILEPATHS_A paths{ target.c_str(), source.c_str(), win32, 0 };
        char newPath[MAX_PATH] = {};
        const UINT answer = notify (code, (UINT_PTR) &paths, (UINT_PTR) newPath);
        if (answer == FILEOP_DOIT)
            return Answer::proceed;
        if (answer == FILEOP_SKIP)
            return Answer::skip;
        // A new path counts only where newFolder is given (copy errors) and the callback wrote a
        // non-empty string; strnlen stops at MAX_PATH if no terminator was written.
        if (answer == FILEOP_NEWPATH && newFolder != nullptr && newPath[0] != 0)
        {
            *newFolder = std::string (newPath, strnlen (newPath, sizeof (newPath)));
            return Answer::proceed;
        }
        fail (answer == FILEOP_ABORT ? win32 : ERROR_INVALID_PARAMETER);
        return Answer::abort;
    }

    bool stage (const QueuedCopy& copy)
    {
        std::string sourceFolder = copy.sourceFolder;
        const auto target = joinWindows (copy.targetFolder, copy.targetName);
        const auto targetLocal = localPathFor (target);
        if (! targetLocal)
            return fail (ERROR_INVALID_NAME);

        // Repeats with the same target whenever the callback gives a new source folder or asks for
        // a retry.
        for (;;)
        {
            const auto source = joinWindows (sourceFolder, copy.sourceName);
            const auto sourceLocal = localPathFor (source);
            if (! sourceLocal)
                return fail (ERROR_INVALID_NAME);

            // On a missing source, a skip drops this copy as a success, a new path replaces the
            // source folder, DOIT looks again in the same folder, and any other answer fails the
            // queue.
            if (! exists (*sourceLocal))
            {
                SOURCE_MEDIA_A media{ nullptr, nullptr, "", sourceFolder.c_str(), copy.sourceName.c_str(), 0 };
                char newPath[MAX_PATH] = {};
                const UINT answer = notify (SPFILENOTIFY_NEEDMEDIA, (UINT_PTR) &media, (UINT_PTR) newPath);
                if (answer == FILEOP_SKIP)
                    return true;
                if (answer == FILEOP_NEWPATH && newPath[0] != 0)
                    sourceFolder = std::string (newPath, strnlen (newPath, sizeof (newPath)));
                else if (answer != FILEOP_DOIT)
                    return fail (answer == FILEOP_ABORT ? ERROR_CANCELLED : ERROR_INVALID_PARAMETER);
                continue;
            }

            FILEPATHS_A paths{ target.c_str(), source.c_str(), 0, 0 };
            const UINT start = notify (SPFILENOTIFY_STARTCOPY, (UINT_PTR) &paths, FILEOP_COPY);
            if (start == FILEOP_SKIP)
                return true;
            if (start != FILEOP_DOIT)
                return fail (ERROR_CANCELLED);

            Staged file;
            file.targetWindows = target;
            file.targetLocal = *targetLocal;
            // Every copied file gets mode 0755.
            if (int error = copyBeside (*sourceLocal, *targetLocal, 0755, file.tempLocal); error != 0)
            {
                const auto answer = askAfterError (SPFILENOTIFY_COPYERROR, target, source, error, &sourceFolder);
                if (answer == Answer::proceed)
                    continue;
                // A skipped copy is never pushed onto staged, so replace does not see it.
                return answer == Answer::skip;
            }

            // Only a fully written and synced temp reaches the staged list.
            notify (SPFILENOTIFY_ENDCOPY, (UINT_PTR) &paths, 0);
            staged.push_back (file);
            return true;
        }
    }

    bool replace (Staged& file)
    {
        // Checked now, at rename time, not at staging time.
        file.hadTarget = exists (file.targetLocal);
        // Retries keepOld while the callback answers proceed; after a skip there is no backup, so
        // rollBack leaves this target holding the new content.
        while (file.hadTarget && file.backupLocal.empty())
        {
            const int error = keepOld (file);
            if (error == 0)
                break;
            const auto answer = askAfterError (SPFILENOTIFY_BACKUPERROR, file.targetWindows, file.targetWindows, error, nullptr);
            if (answer == Answer::abort)
                return false;
            if (answer == Answer::skip)
                break;
        }

        for (;;)
        {
            // rename swaps the name in one step, so readers see the old file or the new one, never
            // a mix.
            if (::rename (file.tempLocal.c_str(), file.targetLocal.c_str()) == 0)
            {
                file.tempLocal.clear();
                file.replaced = true;
                return true;
            }
            const int error = errno;
            const auto answer = askAfterError (SPFILENOTIFY_RENAMEERROR, file.targetWindows, windowsName (file.tempLocal), error, nullptr);
            if (answer == Answer::abort)
                return false;
            // A skip discards the new content, keeps the old target and counts the copy as done.
            if (answer == Answer::skip)
            {
                ::unlink (file.tempLocal.c_str());
                file.tempLocal.clear();
                return true;
            }
        }
    }

    PSP_FILE_CALLBACK_A callback;
    PVOID context;
    std::vector<Staged> staged;
    // Reported when a callback answer ends the queue without an error code of its own.
    DWORD failure = ERROR_CANCELLED;
};
} // namespace

bool commitCopyQueue (const std::vector<QueuedCopy>& copies, PSP_FILE_CALLBACK_A callback, PVOID context)
{
    return Queue (callback, context).run (copies);
}
