/*
 * Opens INF files into heap objects whose addresses are handed out as handles, and records each
 * one in a mutex-guarded set. Every later call checks its handle against that set before using it.
 * Installing a section checks every line before anything runs: each must be a CopyFiles directive,
 * each copy section must resolve through [DestinationDirs] to a folder under Program Files, and
 * each copy line must name plain files. The copies gather into one list, which goes to
 * commitCopyQueue only after all checks pass, so a refused line stops the call before any file is
 * touched.
 */
#include "platform/setup/SetupApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/setup/FileQueue.h"
#include "platform/setup/InfFile.h"
#include "platform/setup/LastError.h"
#include "platform/setup/WindowsPaths.h"

namespace
{
// Far above any INF we ship; a larger file is not one of ours.
constexpr off_t kMaxInfSize = 1 << 20;

// The parsed INF together with the Windows folder it was read from, which is the default source
// folder for its copies.
struct OpenInf
{
    InfFile inf;
    std::string folder; // Windows path of the INF's folder
};

// Guards liveHandles; a lookup holds it only for the search.
std::mutex handlesLock;
// Every handle SetupOpenInfFileA has returned and SetupCloseInfFile has not yet freed. Lookups
// compare addresses only, so an unknown handle is never dereferenced.
std::set<const OpenInf*> liveHandles;

// Returns nullptr for any handle that is not live, including one already closed.
const OpenInf* openInf (HINF handle)
{
    std::lock_guard<std::mutex> lock (handlesLock);
    auto found = liveHandles.find (static_cast<const OpenInf*> (handle));
    return found != liveHandles.end() ? *found : nullptr;
}

// Reads a whole file into text; 0 or an errno value.
int readFile (const std::string& local, std::string& text)
{
    // O_CLOEXEC keeps the descriptor out of any program started while it is open.
    const int fd = ::open (local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info
    {
    };
    int error = 0;
    if (::fstat (fd, &info) != 0)
        error = errno;
    else if (! S_ISREG (info.st_mode))
        error = EACCES;
    else if (info.st_size > kMaxInfSize)
        error = EFBIG;
    else
    {
        // Reads exactly the size fstat reported. EINTR is retried. A file that ends early reads 0
        // bytes, which gives EIO rather than a short text.
        text.resize ((size_t) info.st_size);
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::read (fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                error = n < 0 ? errno : EIO;
                break;
            }
            done += (size_t) n;
        }
    }
    ::close (fd);
    return error;
}

bool hasWin4Signature (const InfFile& inf)
{
    // The Signature line must hold exactly one field. It is compared upper-cased, so "$Chicago$"
    // matches.
    const auto* signature = inf.line ("Version", "Signature");
    if (signature == nullptr || signature->fields.size() != 1)
        return false;
    const auto text = infUpper (signature->fields.front());
    return text == "$WINDOWS NT$" || text == "$CHICAGO$" || text == "$WINDOWS 95$";
}

// A file name without a folder in it.
bool isPlainName (const std::string& name)
{
    // Rejects empty names, "." and "..", and anything holding "\", "/" or ":", which would reach
    // another folder or drive.
    return ! name.empty() && name != "." && name != ".." && name.find_first_of ("\\/:") == std::string::npos;
}

// A folder below another: names separated by "\", none of them "." or "..".
bool isRelativeFolder (const std::string& folder)
{
    // Splits on "\" and checks each name. For example, "Tyvo\Plugins" passes, while
    // "Tyvo\\Plugins" fails on its empty middle name. On the last name, end is npos, so the substr
    // takes the rest of the text.
    if (folder.empty() || folder.front() == '\\' || folder.back() == '\\')
        return false;
    size_t start = 0;
    for (;;)
    {
        const auto end = folder.find ('\\', start);
        if (! isPlainName (folder.substr (start, end - start)))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

std::string programFilesFolder()
{
    // Falls back when the registry value is missing, empty or unreadable: "C:\Windows" gives
    // "C:\Program Files".
    if (auto text = registryText (std::string ("HKEY_LOCAL_MACHINE\\") + REGSTR_PATH_SETUP, REGSTR_VAL_PROGRAMFILESDIR);
        text && ! text->empty())
        return *text;
    return windowsDirectory().substr (0, 2) + "\\Program Files";
}

// The folder a copy section's files go to, or a setup error.
DWORD destinationOf (const InfFile& inf, const std::string& copySection, std::string& folder)
{
    // A line keyed by the copy section's own name comes first; DefaultDestDir applies only when
    // there is none.
    const auto* line = inf.line ("DestinationDirs", copySection);
    if (line == nullptr)
        line = inf.line ("DestinationDirs", "DefaultDestDir");
    if (line == nullptr)
        return ERROR_LINE_NOT_FOUND;
    if (line->fields.size() > 2)
        return ERROR_NOT_SUPPORTED;

    const auto& dirid = line->fields.front();
    // At most 9 digits keeps the value below 2^31, so std::stoi cannot throw.
    if (dirid.empty() || dirid.size() > 9 || dirid.find_first_not_of ("0123456789") != std::string::npos)
        return ERROR_INVALID_DATA;
    if (std::stoi (dirid) != DIRID_PROGRAM_FILES)
        return ERROR_NOT_SUPPORTED;

    folder = programFilesFolder();
    // An optional second field names a subfolder. For example, "16422,Tyvo" gives "C:\Program
    // Files\Tyvo".
    if (line->fields.size() == 2 && ! line->fields[1].empty())
    {
        if (! isRelativeFolder (line->fields[1]))
            return ERROR_INVALID_NAME;
        folder += "\\" + line->fields[1];
    }
    return ERROR_SUCCESS;
}

// Every copy a CopyFiles directive asks for, or a setup error.
DWORD queueCopies (const OpenInf& open, const InfLine& directive, const std::string& sourceFolder, std::vector<QueuedCopy>& copies)
{
    for (const auto& sectionName : directive.fields)
    {
        // The "@file" single-file form is refused, as is an empty section name.
        if (sectionName.empty() || sectionName.front() == '@')
            return ERROR_NOT_SUPPORTED;
        const auto* section = open.inf.section (sectionName);
        if (section == nullptr)
            return ERROR_SECTION_NOT_FOUND;

        std::string targetFolder;
        if (auto error = destinationOf (open.inf, sectionName, targetFolder); error != ERROR_SUCCESS)
            return error;

        for (const auto& line : section->lines)
        {
            // Copy lines are plain field lists; a "key = value" line is refused.
            if (line.key)
                return ERROR_INVALID_DATA;
            // Fields from the third on are copy flags; any non-empty one is refused.
            for (size_t i = 2; i < line.fields.size(); ++i)
                if (! line.fields[i].empty())
                    return ERROR_NOT_SUPPORTED;
            const auto& target = line.fields.front();
            // Without a second field, the source file has the same name as the target.
            const auto& source = line.fields.size() > 1 && ! line.fields[1].empty() ? line.fields[1] : target;
            if (! isPlainName (target) || ! isPlainName (source))
                return ERROR_INVALID_NAME;
            copies.push_back ({ sourceFolder, source, targetFolder, target });
        }
    }
    return ERROR_SUCCESS;
}
} // namespace

HINF SetupOpenInfFileA (LPCSTR fileName, LPCSTR infClass, DWORD infStyle, PUINT errorLine)
{
    // A class filter is refused, and so is a missing file name.
    if (fileName == nullptr || infClass != nullptr)
    {
        SetLastError (ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((infStyle & INF_STYLE_WIN4) == 0)
    {
        SetLastError (ERROR_WRONG_INF_STYLE);
        return INVALID_HANDLE_VALUE;
    }

    const std::string windowsName = fileName;
    const auto local = localPathFor (windowsName);
    if (! local)
    {
        SetLastError (ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }

    std::string text;
    if (int error = readFile (*local, text); error != 0)
    {
        // A file over the size limit counts as bad data; other errno values are mapped for the
        // local path.
        SetLastError (error == EFBIG ? ERROR_INVALID_DATA : win32ErrorForPath (error, *local));
        return INVALID_HANDLE_VALUE;
    }

    auto parsed = parseInf (text);
    if (! parsed.inf)
    {
        // errorLine is written only here, on a parse failure.
        if (errorLine != nullptr)
            *errorLine = parsed.errorLine;
        SetLastError (parsed.error);
        return INVALID_HANDLE_VALUE;
    }
    if (! hasWin4Signature (*parsed.inf))
    {
        SetLastError (ERROR_WRONG_INF_STYLE);
        return INVALID_HANDLE_VALUE;
    }

    // Either separator ends the folder part. A bare file name leaves the folder empty, so its
    // sources resolve relative to the working folder.
    const auto separator = windowsName.find_last_of ("\\/");
    auto* open = new OpenInf{ std::move (*parsed.inf), separator == std::string::npos ? std::string() : windowsName.substr (0, separator) };
    // The handle becomes visible to other threads only once fully built.
    std::lock_guard<std::mutex> lock (handlesLock);
    liveHandles.insert (open);
    return open;
}

BOOL SetupInstallFromInfSectionA (HWND, HINF inf, LPCSTR section, UINT flags, HKEY, LPCSTR sourceRootPath, UINT,
                                  PSP_FILE_CALLBACK_A msgHandler, PVOID context, HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData)
{
    const auto* open = openInf (inf);
    if (open == nullptr)
        return failWith (ERROR_INVALID_HANDLE);
    // Device installs are refused; an absent device set may be passed as nullptr or
    // INVALID_HANDLE_VALUE.
    if (section == nullptr || (deviceInfoSet != nullptr && deviceInfoSet != INVALID_HANDLE_VALUE) || deviceInfoData != nullptr)
        return failWith (ERROR_INVALID_PARAMETER);

    const auto* install = open->inf.section (section);
    if (install == nullptr)
        return failWith (ERROR_SECTION_NOT_FOUND);

    const std::string sourceFolder = sourceRootPath != nullptr ? sourceRootPath : open->folder;
    std::vector<QueuedCopy> copies;
    // Every line is checked even when SPINST_FILES is clear, so a section with any other directive
    // fails whatever the flags.
    for (const auto& line : install->lines)
    {
        if (! line.key || infUpper (*line.key) != "COPYFILES")
            return failWith (ERROR_NOT_SUPPORTED);
        if ((flags & SPINST_FILES) == 0)
            continue;
        if (auto error = queueCopies (*open, line, sourceFolder, copies); error != ERROR_SUCCESS)
            return failWith (error);
    }

    // With nothing to copy, the call succeeds without needing a callback.
    if (copies.empty())
        return 1;
    if (msgHandler == nullptr)
        return failWith (ERROR_INVALID_PARAMETER);
    return commitCopyQueue (copies, msgHandler, context) ? 1 : 0;
}

// An unknown or already-closed handle is ignored. Erasing it from the set makes a second close
// harmless.
void SetupCloseInfFile (HINF inf)
{
    std::lock_guard<std::mutex> lock (handlesLock);
    auto found = liveHandles.find (static_cast<const OpenInf*> (inf));
    if (found == liveHandles.end())
        return;
    delete *found;
    liveHandles.erase (found);
}
