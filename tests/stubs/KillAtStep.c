/* Preloaded into a program a test wants to see killed in the middle of its work: the process sends
 * itself SIGKILL at one file step, before or after the call, as a crash or a power cut would end
 * it, with nothing cleaned up. The step is $TYVO_KILL_AT, "<call> <before|after> <name pattern>":
 * call is rename, link, unlink or fsync, and the pattern (fnmatch) matches the name, without its
 * folder, of the file the call makes or removes (rename, link: the new name; fsync: the open file).
 * "after" means after the call has succeeded. Without the variable every call goes through
 * untouched. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int stepMatches (const char* call, int after, const char* path)
{
    const char* spec = getenv ("TYVO_KILL_AT");
    char wantedCall[16], when[16], pattern[256];
    if (spec == NULL || sscanf (spec, "%15s %15s %255s", wantedCall, when, pattern) != 3)
        return 0;
    const char* slash = strrchr (path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    return strcmp (call, wantedCall) == 0 && strcmp (when, after ? "after" : "before") == 0 && fnmatch (pattern, name, 0) == 0;
}

static void killAt (const char* call, int after, const char* path)
{
    if (path != NULL && stepMatches (call, after, path))
        raise (SIGKILL);
}

#define NEXT(name) ((__typeof__ (&name)) dlsym (RTLD_NEXT, #name))

int rename (const char* from, const char* to)
{
    killAt ("rename", 0, to);
    const int result = NEXT (rename) (from, to);
    if (result == 0)
        killAt ("rename", 1, to);
    return result;
}

int link (const char* from, const char* to)
{
    killAt ("link", 0, to);
    const int result = NEXT (link) (from, to);
    if (result == 0)
        killAt ("link", 1, to);
    return result;
}

int unlink (const char* path)
{
    killAt ("unlink", 0, path);
    const int result = NEXT (unlink) (path);
    if (result == 0)
        killAt ("unlink", 1, path);
    return result;
}

int fsync (int fd)
{
    char link[64], path[PATH_MAX];
    snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    const ssize_t length = readlink (link, path, sizeof (path) - 1);
    path[length > 0 ? length : 0] = 0;
    killAt ("fsync", 0, path);
    const int result = NEXT (fsync) (fd);
    if (result == 0)
        killAt ("fsync", 1, path);
    return result;
}
