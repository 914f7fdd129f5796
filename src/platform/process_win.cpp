// Starting outside programs on Windows: CreateProcessW with a command line quoted for the
// C runtime's splitting, an environment block of our own making, and only the child's
// three standard handles inherited. The output pipes are named pipes whose ends on our
// side are opened for overlapped reads, so a read can give up after a timeout.
#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "lib/utf8.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/secure_random.h"
#include "platform/win_support.h"

namespace tavrino::platform {
namespace {

namespace cl = command_line;

// Used for both directions of a pipe. The system takes the size as a hint, so a writer that gets
// ahead of its reader is held up, not cut off.
constexpr DWORD kPipeBuffer = 64 * 1024;
// Wrappers are a few hundred bytes; a larger batch file is no wrapper.
constexpr DWORD kMaxWrapperSize = 64 * 1024;
// Also the order of trying: in one folder a .COM or .EXE is found before a batch file of the same
// name.
constexpr const char* kDefaultPathExt = ".COM;.EXE;.BAT;.CMD";
// PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, which the headers declare only for newer targets.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

// Serves for every case of "no such program", including an empty argument vector and a missing
// standard handle.
std::string not_found_text() { return win::error_text(ERROR_FILE_NOT_FOUND); }

// ---- Environment -----------------------------------------------------------------------

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return entries;
    for (const wchar_t* at = block; *at != L'\0';) {
        const std::wstring_view entry(at);
        entries.push_back(win::narrow(entry));
        // The view's length stops before the terminator, so one more step reaches the next entry,
        // or the empty string that ends the loop.
        at += entry.size() + 1;
    }
    ::FreeEnvironmentStringsW(block);
    return entries;
}

// The reverse of current_environment, in the wide form that CREATE_UNICODE_ENVIRONMENT announces
// to CreateProcessW.
std::wstring environment_block(const std::vector<std::string>& entries) {
    std::wstring block;
    for (const std::string& entry : entries) {
        block += win::widen(entry);
        block += L'\0';
    }
    // A block must end in two nulls. The last entry's own terminator supplies the first, so with
    // no entries it has to be added: {"A=1"} gives "A=1\0\0" and {} gives "\0\0".
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

std::vector<std::string> path_extensions(const std::optional<std::string>& value) {
    std::vector<std::string> out =
        cl::split_list(value && !value->empty() ? *value : kDefaultPathExt, ';');
    // A value can be non-empty and still split into nothing. An empty list would make every name
    // without an extension impossible to find.
    if (out.empty()) out = cl::split_list(kDefaultPathExt, ';');
    return out;
}

// A variable of this process, not of the child's edited environment. Unset and empty both come
// back as nothing.
std::optional<std::string> own_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    while (true) {
        const DWORD n =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::nullopt;
        // On success the call returns the length without the terminator, so it is below the buffer
        // size; when the buffer is too small it returns the size needed with the terminator. A
        // value of 300 characters first gives 301, then 300 in a buffer of 301.
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        // Asked again in a loop, as another thread may make the variable longer between the two
        // calls.
        value.resize(n);
    }
}

// ---- Finding the program ---------------------------------------------------------------

bool is_file(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A folder can carry a name such as "tool.exe", so existing is not enough.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Touches A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters are all above
// that range and stay as they are.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
}

bool has_separator(std::string_view name) {
    // The colon counts too, so "C:tool" is taken as a path and not looked up in PATH.
    return name.find_first_of("\\/:") != std::string_view::npos;
}

// The extension of a file name (".cmd"), lower-cased; empty when it has none.
std::string extension_of(std::string_view name) {
    const std::size_t slash = name.find_last_of("\\/:");
    const std::size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a folder: "C:\a.b\tool" has no extension, while
    // "C:\a.b\tool.CMD" gives ".cmd".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return lower_ascii(std::string(name.substr(dot)));
}

// Works on a whole path and on a bare extension alike, since extension_of(".cmd") is ".cmd";
// with_extensions passes it both.
bool is_batch(std::string_view name) {
    const std::string extension = extension_of(name);
    return extension == ".cmd" || extension == ".bat";
}

// `base` as it is when it names a file with an extension, else with each of `extensions`
// added, as the command interpreter finds programs.
std::optional<std::wstring> with_extensions(const std::string& base,
                                            const std::vector<std::string>& extensions,
                                            bool batch_allowed) {
    // A name without an extension is not tried bare, so a script file "tool" lying beside
    // "tool.cmd" is passed over. A name like "tool.v2" is tried as it is first and then as
    // "tool.v2.exe" and so on.
    if (!extension_of(base).empty() && (batch_allowed || !is_batch(base)) &&
        is_file(win::widen(base))) {
        return win::widen(base);
    }
    for (const std::string& extension : extensions) {
        // Set for the program behind a wrapper: a batch file found there would need cmd.exe after
        // all.
        if (!batch_allowed && is_batch(extension)) continue;
        const std::wstring candidate = win::widen(base + extension);
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Folder order comes before extension order: "tool.cmd" in the first folder wins over "tool.exe"
// in the second. The current folder is not looked in unless the path value names it.
std::optional<std::wstring> search(const std::string& name, const std::string& path_value,
                                   const std::vector<std::string>& extensions, bool batch_allowed) {
    if (name.empty()) return std::nullopt;
    for (std::string dir : cl::split_list(path_value, ';')) {
        // back() needs a non-empty string, so this counts on split_list giving no empty entries. A
        // root such as "C:\" already ends in a separator and gets no second one.
        if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
        if (auto found = with_extensions(dir + name, extensions, batch_allowed)) return found;
    }
    return std::nullopt;
}

// Resolves against this process's current folder. The path comes back unchanged when the system
// cannot resolve it.
std::wstring full_path(const std::wstring& path) {
    // With no buffer the call returns the size including the terminator; the second call returns
    // the length without it.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // A result that no longer fits means the current folder changed between the two calls.
    if (n == 0 || n >= size) return path;
    full.resize(n);
    return full;
}

Result<std::string> read_small_file(const std::wstring& path) {
    win::ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(win::last_error_text());
    // One byte more than the limit, so that resolve can tell a file of exactly the limit (65536
    // bytes) from a larger one (65537 read) without reading the rest.
    std::string text(kMaxWrapperSize + 1, '\0');
    DWORD total = 0;
    // A read may return fewer bytes than asked for; zero bytes mean the end of the file.
    while (total < text.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), text.data() + total, static_cast<DWORD>(text.size()) - total,
                        &n, nullptr)) {
            return fail(win::last_error_text());
        }
        if (n == 0) break;
        total += n;
    }
    text.resize(total);
    return text;
}

// What CreateProcessW needs: the file to run, and the arguments that are later joined into the
// command line. For an ordinary program argv[0] stays as the caller wrote it, for a wrapper it is
// the path of the program found.
struct Resolved {
    std::wstring application;
    std::vector<std::string> argv;
};

// The program to start and the argument vector it gets. An npm wrapper becomes the
// program it runs (node and its script) with the caller's arguments after its own.
Result<Resolved> resolve(const ProcessOptions& options, const std::vector<std::string>& env) {
    if (options.argv.empty() || options.argv[0].empty()) return fail(not_found_text());
    const std::string& program = options.argv[0];
    // Both variables come from the child's environment, so a PATH set in the options also decides
    // which program is started.
    const std::string path_value = cl::find_variable(env, "PATH", true).value_or("");
    const std::vector<std::string> extensions =
        path_extensions(cl::find_variable(env, "PATHEXT", true));
    std::optional<std::wstring> found;
    if (has_separator(program)) {
        // Relative to the child's folder, as where a POSIX child runs it from.
        std::wstring base = win::widen(program);
        // A drive letter or a leading double backslash marks a path that does not depend on the
        // child's folder.
        const bool absolute =
            program.size() > 2 && (program[1] == ':' || program.starts_with("\\\\"));
        // With a cwd of D:\work, "bin\tool" becomes "D:\work\bin\tool". With no cwd, full_path
        // resolves it against our own folder, which the child then inherits.
        if (!absolute && !options.cwd.empty()) base = options.cwd.wstring() + L"\\" + base;
        found = with_extensions(win::narrow(full_path(base)), extensions, true);
    } else {
        found = search(program, path_value, extensions, true);
    }
    if (!found) return fail(not_found_text());
    Resolved resolved{*found, options.argv};
    const std::string found_text = win::narrow(*found);
    // Anything but a batch file is started directly, with the caller's arguments untouched.
    if (!is_batch(found_text)) return resolved;

    auto text = read_small_file(*found);
    TAVRINO_TRY(text);
    // The wrapper's folder is handed to the parser along with the text, since a wrapper names its
    // program relative to where it lies.
    const std::size_t slash = found_text.find_last_of("\\/");
    const std::string folder =
        slash == std::string::npos ? std::string(".") : found_text.substr(0, slash);
    // An oversized file was cut off by read_small_file, so its text is not parsed at all.
    const auto shim =
        text->size() > kMaxWrapperSize ? std::nullopt : cl::parse_cmd_shim(*text, folder);
    if (!shim) {
        return fail(
            found_text +
            ": a batch file runs only in cmd.exe, which would read its arguments as commands; "
            "only npm's wrappers are started, through the program they name");
    }
    std::optional<std::wstring> target;
    // The preferred program counts only when it exists as a file; otherwise the wrapper's other
    // name is looked up, by path or through PATH.
    if (!shim->preferred.empty() && is_file(win::widen(shim->preferred))) {
        target = win::widen(shim->preferred);
    } else if (has_separator(shim->program)) {
        target = with_extensions(shim->program, extensions, false);
    } else {
        target = search(shim->program, path_value, extensions, false);
    }
    // Names the program the wrapper wanted, as the wrapper itself was found.
    if (!target) return fail(shim->program + ": " + not_found_text());
    resolved.application = *target;
    // With the caller's {"tool", "-v"} and a wrapper that runs node with "cli.js", the result is
    // {node's path, "cli.js", "-v"}: the caller's argv[0] is dropped and its arguments come last.
    resolved.argv = {win::narrow(*target)};
    resolved.argv.insert(resolved.argv.end(), shim->arguments.begin(), shim->arguments.end());
    resolved.argv.insert(resolved.argv.end(), options.argv.begin() + 1, options.argv.end());
    return resolved;
}

// ---- Pipes -------------------------------------------------------------------------------

struct PipeEnds {
    win::ScopedHandle ours;    // overlapped
    win::ScopedHandle theirs;  // inheritable, for the child
};

std::wstring unique_pipe_name() {
    // Atomic because several threads may start programs at the same time.
    static std::atomic<unsigned> serial{0};
    std::string suffix;
    // 16 random bytes become 32 hex digits. Without them the process id and the counter still keep
    // this process's names apart.
    if (auto bytes = secure_random_bytes(16)) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (const unsigned char c : *bytes) {
            // High half first: the byte 0xA7 is written as "a7".
            suffix += kHex[c >> 4];
            suffix += kHex[c & 15];
        }
    }
    return win::widen("\\\\.\\pipe\\tavrino-" + std::to_string(::GetCurrentProcessId()) + "-" +
                      std::to_string(++serial) + "-" + suffix);
}

// A pipe with one instance only, made by us (a name taken before is refused, so nobody
// can sit on the other end), for local clients, our end overlapped. `inbound`: we read.
Result<PipeEnds> open_pipe(bool inbound) {
    DWORD error = ERROR_SUCCESS;
    // A name already taken shows up as one of the two errors below and is worth another try under
    // a new name; other errors would only repeat. After four failures the last error is reported.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring name = unique_pipe_name();
        win::ScopedHandle ours(::CreateNamedPipeW(
            name.c_str(),
            (inbound ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            kPipeBuffer, kPipeBuffer, 0, nullptr));
        if (!ours.valid()) {
            error = ::GetLastError();
            if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) continue;
            break;
        }
        // Only the child's end is marked inheritable. If a child held a copy of our end as well,
        // closing ours would no longer close the pipe.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // Opening the client end connects the pipe at once, so no separate wait for a connection
        // is needed. It is opened without the overlapped flag, because ordinary programs expect
        // plain blocking standard handles.
        win::ScopedHandle theirs(::CreateFileW(
            name.c_str(), inbound ? (GENERIC_WRITE | FILE_READ_ATTRIBUTES) : GENERIC_READ, 0,
            &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!theirs.valid()) return fail(win::last_error_text());
        return PipeEnds{std::move(ours), std::move(theirs)};
    }
    return fail(win::error_text(error));
}

// One overlapped read of what is there, waiting at most `timeout_ms` when nothing is:
// the bytes, empty at the end, nothing when the wait ran out.
Result<std::optional<std::string>> read_pipe(HANDLE pipe, std::size_t max_bytes, DWORD timeout_ms) {
    // Callers take an empty string for the end of the stream, so a limit of zero cannot be told
    // apart from it.
    if (max_bytes == 0) return std::optional<std::string>(std::string());
    // Kept within a DWORD. The whole buffer is allocated before the read, so max_bytes sets the
    // memory used even when little arrives.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(max_bytes, 1U << 30));
    // Manual reset, so the event is still set for GetOverlappedResult after the wait has seen it.
    win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return fail(win::last_error_text());
    std::string buffer(size, '\0');
    while (true) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        ::ResetEvent(event.get());
        DWORD n = 0;
        // A read that completes at once sets the event too, so both outcomes go on through the
        // same wait below.
        if (!::ReadFile(pipe, buffer.data(), size, nullptr, &overlapped)) {
            const DWORD error = ::GetLastError();
            // The writer has closed its end: this is the normal end of the stream, not a failure.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ||
                error == ERROR_PIPE_NOT_CONNECTED)
                return std::optional<std::string>(std::string());
            if (error != ERROR_IO_PENDING) return fail(win::error_text(error));
        }
        bool timed_out = false;
        if (::WaitForSingleObject(event.get(), timeout_ms) == WAIT_TIMEOUT) {
            timed_out = true;
            ::CancelIoEx(pipe, &overlapped);
        }
        // Also after a cancel: the read may have completed meanwhile, and the buffer and
        // OVERLAPPED must outlive it in any case.
        if (!::GetOverlappedResult(pipe, &overlapped, &n, TRUE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ||
                error == ERROR_PIPE_NOT_CONNECTED)
                return std::optional<std::string>(std::string());
            // The cancel won the race and no bytes were taken from the pipe, so the caller may
            // simply read again.
            if (error == ERROR_OPERATION_ABORTED) return std::optional<std::string>();
            return fail(win::error_text(error));
        }
        // Checked before timed_out: bytes that arrived while the read was being cancelled are
        // returned, or they would be lost.
        if (n > 0) {
            buffer.resize(n);
            return std::optional<std::string>(std::move(buffer));
        }
        // A writer's empty write completes a read with nothing; that is no end of file.
        if (timed_out) return std::optional<std::string>();
    }
}

// Writes everything unless `cancel` (an event, may be null) is set first.
Status write_until(HANDLE handle, std::string_view data, HANDLE cancel) {
    win::ScopedHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return fail(win::last_error_text());
    while (!data.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        ::ResetEvent(event.get());
        // Pieces of at most 1 MiB keep the length within a DWORD.
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1U << 20));
        if (!::WriteFile(handle, data.data(), size, nullptr, &overlapped) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return fail(win::last_error_text());
        }
        if (cancel != nullptr) {
            // When both are set the lower index is reported, so a write that has finished counts
            // as finished. The cancel event must stay set (manual reset), so that the next piece
            // sees it too.
            const std::array<HANDLE, 2> waits = {event.get(), cancel};
            if (::WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE) != WAIT_OBJECT_0) {
                ::CancelIoEx(handle, &overlapped);
            }
        }
        DWORD n = 0;
        // Waits even after a cancel, as the system may use the data and the OVERLAPPED until the
        // write is over. A cancelled write ends here as a failure.
        if (!::GetOverlappedResult(handle, &overlapped, &n, TRUE))
            return fail(win::last_error_text());
        // A write may take fewer bytes than offered; the rest goes out in the next round.
        data.remove_prefix(n);
    }
    return {};
}

// Either answer will do: a console can be attached without having a window, and then its code page
// still reads as non-zero.
bool has_own_console() { return ::GetConsoleWindow() != nullptr || ::GetConsoleCP() != 0; }

// From here on, closing the last handle to the job ends every process in it, so whoever holds that
// handle decides how long the tree lives.
void set_kill_on_close(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Also: a crash in the tree ends the crashed process instead of waiting on an error
    // dialog nobody sees.
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    (void)::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

}  // namespace

Status win::write_all(HANDLE handle, std::string_view data) {
    // With no cancel event this blocks until the other side has taken everything. The handle must
    // have been opened for overlapped use, as our pipe ends are.
    return write_until(handle, data, nullptr);
}

// Resolves and quotes first, then creates the child suspended, puts it in a job and lets it run.
// The handles in `stdio` are borrowed: the caller closes them, whether this succeeds or not.
Result<int> win::start_child(const ProcessOptions& options, const ChildStdio& stdio) {
    // Edited before resolve runs, which looks up PATH and PATHEXT in it.
    const std::vector<std::string> env =
        cl::edit_environment(current_environment(), options.set_env, options.remove_env, true);
    auto resolved = resolve(options, env);
    TAVRINO_TRY(resolved);
    const auto line = cl::join(resolved->argv);
    // Some arguments have no form that fits on a command line; the start is then refused rather
    // than sent altered.
    if (!line) return fail(error_text(ERROR_INVALID_PARAMETER));
    // Not const: CreateProcessW may write into the command line it is given.
    std::wstring command = win::widen(*line);
    std::wstring block = environment_block(env);
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();

    // The first call is expected to fail; it only reports how many bytes a list with one attribute
    // takes.
    SIZE_T size = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return fail(last_error_text());
    // Created after the list is initialised and after `storage`, so on each return below the list
    // is deleted while its memory still exists.
    struct Cleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~Cleanup() { ::DeleteProcThreadAttributeList(list); }
    } cleanup{attributes};

    STARTUPINFOEXW startup{};
    // The size of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    // The attribute list keeps a pointer to these handles, not a copy, so the vector must stay
    // unchanged until CreateProcessW has returned.
    std::vector<HANDLE> inherited;
    const bool console = stdio.pseudo_console != nullptr;
    if (console) {
        if (!::UpdateProcThreadAttribute(attributes, 0, kPseudoConsoleAttribute,
                                         stdio.pseudo_console, sizeof(void*), nullptr, nullptr)) {
            return fail(last_error_text());
        }
        // Our own standard handles must not stand in for the pseudo console's: with the
        // flag set and no handles, the console gives the child its own.
        startup.StartupInfo.hStdInput = nullptr;
        startup.StartupInfo.hStdOutput = nullptr;
        startup.StartupInfo.hStdError = nullptr;
    } else {
        for (HANDLE handle : {stdio.in, stdio.out, stdio.err}) {
            if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return fail(not_found_text());
            // A handle listed twice makes CreateProcessW fail. With output and errors going to the
            // same handle, the list has two entries, not three.
            if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
                inherited.push_back(handle);
        }
        // Without this list the child would get every inheritable handle of the process, including
        // pipe ends of another child being started on another thread, and that pipe would not end
        // while this child lives.
        if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         inherited.data(), inherited.size() * sizeof(HANDLE),
                                         nullptr, nullptr)) {
            return fail(last_error_text());
        }
        startup.StartupInfo.hStdInput = stdio.in;
        startup.StartupInfo.hStdOutput = stdio.out;
        startup.StartupInfo.hStdError = stdio.err;
    }
    startup.lpAttributeList = attributes;

    ScopedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return fail(last_error_text());
    set_kill_on_close(job.get());

    // Suspended, so that the child cannot start processes of its own before it is in the job;
    // those would escape the kill.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    // A child outside a pseudo console leads a process group (what Ctrl-Break is sent
    // to), and shares our console, or gets a hidden one when we have none.
    if (!console) flags |= CREATE_NEW_PROCESS_GROUP | (has_own_console() ? 0 : CREATE_NO_WINDOW);
    PROCESS_INFORMATION info{};
    // The program is given apart from the command line, so Windows does not have to work it out
    // from the quoted text. A handle list needs inheritance switched on; a pseudo console child
    // inherits nothing.
    if (!::CreateProcessW(resolved->application.c_str(), command.data(), nullptr, nullptr,
                          console ? FALSE : TRUE, flags, block.data(),
                          cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &info)) {
        return fail(last_error_text());
    }
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        // Kept now, because the calls that clean up may overwrite the last error.
        const std::string text = last_error_text();
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        return fail(text);
    }
    ::ResumeThread(thread.get());
    const int pid = static_cast<int>(info.dwProcessId);
    // release() hands over both handles, so they are no longer closed here; the thread handle is
    // closed on return.
    track_tree(pid, job.release(), process.release(), stdio.console_input);
    return pid;
}

// Finds a name the way resolve does, but with this process's PATHEXT and current folder. A wrapper
// is returned as itself; it is opened up only when it is started.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_value) {
    if (name.empty()) return std::nullopt;
    const std::vector<std::string> extensions = path_extensions(own_variable(L"PATHEXT"));
    std::optional<std::wstring> found;
    if (has_separator(name)) {
        found = with_extensions(win::narrow(full_path(win::widen(name))), extensions, true);
    } else {
        found = search(name, path_value, extensions, true);
    }
    if (!found) return std::nullopt;
    return std::filesystem::path(*found);
}

// The child's pipe ends live in locals and close when this returns. That is needed: while we held
// a copy of a write end, reading the output would never reach its end.
Result<Process> Process::start(const ProcessOptions& options) {
    auto out = open_pipe(true);
    TAVRINO_TRY(out);
    auto err = open_pipe(true);
    TAVRINO_TRY(err);
    PipeEnds in;
    if (options.stdin_mode == StdinMode::pipe) {
        auto made = open_pipe(false);
        TAVRINO_TRY(made);
        in = std::move(*made);
    } else {
        // Without a stdin pipe the child reads from NUL and sees the end of input at once;
        // `in.ours` then stays empty.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        in.theirs.reset(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.theirs.valid()) return fail(win::last_error_text());
    }
    auto pid = win::start_child(
        options, {.in = in.theirs.get(), .out = out->theirs.get(), .err = err->theirs.get()});
    TAVRINO_TRY(pid);

    // Our ends are released into the object only after the start succeeded; on an earlier return
    // the scoped handles close them.
    Process process;
    process.pid_ = *pid;
    process.out_fd_.reset(win::from_handle(out->ours.release()));
    process.err_fd_.reset(win::from_handle(err->ours.release()));
    process.in_fd_.reset(win::from_handle(in.ours.release()));
    return process;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      in_fd_(std::move(other.in_fd_)),
      out_fd_(std::move(other.out_fd_)),
      err_fd_(std::move(other.err_fd_)),
      status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
    // Without this check, assigning an object to itself would kill its own child.
    if (this != &other) {
        if (pid_ > 0 && !status_) kill_tree();
        // Comes after kill_tree, whose wait still looks the child up by its pid.
        if (pid_ > 0) win::forget_child(pid_);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        in_fd_ = std::move(other.in_fd_);
        out_fd_ = std::move(other.out_fd_);
        err_fd_ = std::move(other.err_fd_);
        status_ = other.status_;
    }
    return *this;
}

Process::~Process() {
    // An object that goes away with its child unwaited kills the whole tree and blocks until the
    // child has exited.
    if (pid_ > 0 && !status_) kill_tree();
    if (pid_ > 0) win::forget_child(pid_);
}

Result<std::string> Process::read_some(Stream stream, std::size_t max_bytes) {
    const int fd = this->fd(stream);
    // A stream that is not open reads as one that has ended.
    if (fd < 0) return std::string();
    while (true) {
        auto read = read_pipe(win::to_handle(fd), max_bytes, INFINITE);
        TAVRINO_TRY(read);
        // Nothing comes back when a read was cancelled; with no time limit set, it is simply
        // started again.
        if (*read) return std::move(**read);
    }
}

Result<std::optional<std::string>> Process::read_within(Stream stream, std::size_t max_bytes,
                                                        std::chrono::milliseconds timeout) {
    const int fd = this->fd(stream);
    if (fd < 0) return std::optional<std::string>(std::string());
    // INFINITE itself would mean no limit, so the longest wait is one millisecond less. A negative
    // timeout becomes 0, which takes what is there without waiting.
    const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
    return read_pipe(win::to_handle(fd), max_bytes, static_cast<DWORD>(ms));
}

Status Process::write_stdin(std::string_view data) {
    if (!in_fd_.valid()) return fail(win::error_text(ERROR_INVALID_HANDLE));
    // Blocks until the child has taken the data. A child that is itself stuck on a full output
    // pipe never does, which is why capture writes from a thread of its own.
    return win::write_all(win::to_handle(in_fd_.get()), data);
}

// Tells the child that its input has ended; write_stdin fails from then on.
void Process::close_stdin() { in_fd_.reset(); }

ExitStatus Process::wait() {
    if (!status_) {
        ExitStatus status;
        while (!win::wait_for_exit(pid_, INFINITE, status)) {
        }
        // Kept, so later calls return at once and kill_tree and interrupt leave the pid alone,
        // which the system may give to another process.
        status_ = status;
    }
    return *status_;
}

std::optional<ExitStatus> Process::wait_until(std::chrono::steady_clock::time_point deadline) {
    if (status_) return status_;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Slices of at most a minute keep a far deadline within a DWORD: 150 seconds are waited as
        // 60, 60 and 30. A deadline already past gives 0, so the child is still checked once
        // before giving up.
        const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 60'000));
        ExitStatus status;
        if (win::wait_for_exit(pid_, ms, status)) {
            status_ = status;
            return status_;
        }
        if (left.count() <= 0) return std::nullopt;
    }
}

void Process::kill_tree() {
    if (pid_ <= 0 || status_) return;
    kill_process_tree(pid_);
    // Records the exit status, so that the destructor sees the child as finished.
    wait();
}

void Process::interrupt() {
    if (pid_ > 0 && !status_) interrupt_process(pid_);
}

namespace {

// One stream of a captured run, read with an overlapped read kept in flight.
struct Reader {
    HANDLE pipe = nullptr;
    // Manual reset, so the event stays set from the end of the read until start() resets it.
    win::ScopedHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // While a read is pending the system writes here and into `buffer`, so a Reader must not be
    // moved or destroyed until collect() or cancel() has finished the read.
    OVERLAPPED overlapped{};
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    // `pending` means a read is under way, `open` that the stream has not ended.
    bool pending = false;
    bool open = false;
    std::string bytes;

    // Starts the next read; false at the end of the stream.
    void start() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.get();
        ::ResetEvent(event.get());
        // A read that completes at once is also marked pending: its event is set, so the next wait
        // returns immediately and collect() takes the bytes.
        if (::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                       &overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            pending = true;
        } else {
            open = false;
        }
    }
    // Takes a finished read and starts the next.
    void collect() {
        DWORD n = 0;
        if (!::GetOverlappedResult(pipe, &overlapped, &n, FALSE)) {
            // Not finished yet: the wait was ended by the other stream or ran out, and the read
            // stays in flight.
            if (::GetLastError() == ERROR_IO_INCOMPLETE) return;
            pending = false;
            open = false;
            return;
        }
        pending = false;
        // Must come before start(), which reuses the buffer. An empty write adds nothing here and
        // reading goes on.
        bytes.append(buffer.data(), n);
        start();
    }
    void cancel() {
        if (!pending) return;
        ::CancelIoEx(pipe, &overlapped);
        DWORD n = 0;
        // Waits for the cancelled read to be over before the buffer may go, and keeps bytes that
        // arrived just before the cancel.
        if (::GetOverlappedResult(pipe, &overlapped, &n, TRUE)) bytes.append(buffer.data(), n);
        pending = false;
    }
};

}  // namespace

// Starts the child, feeds its input and drains both outputs until they close, then waits for the
// exit. A deadline or a stop request ends either phase by killing the tree; the output read so far
// is still returned.
Result<Output> capture(const ProcessOptions& options, const CaptureControl& control,
                       std::optional<std::string> input) {
    auto started = Process::start(options);
    TAVRINO_TRY(started);
    Process& process = *started;
    if (control.started) control.started(process.pid());
    const std::optional<std::chrono::steady_clock::time_point>& deadline = control.deadline;
    // How often a stop request is looked for while the child runs.
    constexpr DWORD kStopPollMs = 50;

    // Input is fed by a thread of its own, as the child takes it, while both output pipes
    // are drained here: a child that fills one pipe while we wait on another would
    // otherwise never finish.
    win::ScopedHandle cancel_input(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread feeder;
    if (process.in_fd_.valid()) {
        if (!input || input->empty()) {
            // Nothing to send: closing the pipe lets a child that reads its input see the end at
            // once.
            process.close_stdin();
        } else {
            // The thread takes over the handle and the data. It closes the handle itself when
            // done, as many programs wait for the end of input before they answer.
            feeder = std::thread([handle = std::move(process.in_fd_), data = std::move(*input),
                                  cancel = cancel_input.get()]() mutable {
                (void)write_until(win::to_handle(handle.get()), data, cancel);
                handle.reset();
            });
        }
    }

    Output output;
    std::array<Reader, 2> readers;
    readers[0].pipe = win::to_handle(process.out_fd_.get());
    readers[1].pipe = win::to_handle(process.err_fd_.get());
    for (Reader& reader : readers) {
        reader.open = reader.pipe != INVALID_HANDLE_VALUE && reader.event.valid();
        if (reader.open) reader.start();
    }
    while (readers[0].open || readers[1].open) {
        if (control.stop.stop_requested()) {
            output.stopped = true;
            break;
        }
        // Waking every 50 ms is needed only when a stop can be requested; otherwise the wait lasts
        // until data or the deadline comes.
        DWORD timeout_ms = control.stop.stop_possible() ? kStopPollMs : INFINITE;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                output.timed_out = true;
                break;
            }
            // With 20 ms left and a stop possible this waits 20 ms, with ten minutes left 50 ms;
            // with no stop possible a wait is capped at a minute, after which the loop works out
            // the time left again.
            timeout_ms = static_cast<DWORD>(
                std::min<long long>(left.count(), timeout_ms == INFINITE ? 60'000 : timeout_ms));
        }
        std::vector<HANDLE> events;
        for (Reader& reader : readers) {
            if (reader.pending) events.push_back(reader.event.get());
        }
        if (events.empty()) break;
        (void)::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                                       timeout_ms);
        // The wait reports just one event, so both readers are asked; one that has nothing yet
        // returns at once.
        for (Reader& reader : readers) {
            if (reader.pending) reader.collect();
        }
    }
    // Needed after a stop or timeout, when reads are still in flight into buffers that end with
    // this function. After a normal end nothing is pending and this does nothing.
    for (Reader& reader : readers) reader.cancel();

    // The pipes are closed; the child may still be running (it closed them itself).
    while (!output.timed_out && !output.stopped) {
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopPollMs);
        // With neither a stop nor a deadline to watch, the slice stays at the maximum and the
        // plain wait() below is used.
        if (!control.stop.stop_possible()) slice = std::chrono::steady_clock::time_point::max();
        if (deadline && *deadline < slice) slice = *deadline;
        if (auto status = slice == std::chrono::steady_clock::time_point::max()
                              ? std::optional<ExitStatus>(process.wait())
                              : process.wait_until(slice)) {
            output.status = *status;
            break;
        }
        // The clock is read again here: wait_until returning nothing may just mean that a 50 ms
        // slice is over.
        if (deadline && std::chrono::steady_clock::now() >= *deadline) output.timed_out = true;
        if (control.stop.stop_requested()) output.stopped = true;
    }
    if (output.timed_out || output.stopped) {
        process.kill_tree();
        output.status = process.wait();
    }
    // A child may exit without reading its input while a descendant holds the pipe open, so the
    // write is cancelled before joining. A thread still joinable when destroyed would end the
    // program.
    if (feeder.joinable()) {
        ::SetEvent(cancel_input.get());
        feeder.join();
    }
    // Converted in one go at the end, so a character whose bytes came in two reads is put together
    // first.
    output.stdout_text = to_utf8_lossy(readers[0].bytes);
    output.stderr_text = to_utf8_lossy(readers[1].bytes);
    return output;
}

Result<Output> run_captured(const ProcessOptions& options,
                            std::optional<std::chrono::steady_clock::time_point> deadline,
                            std::optional<std::string> input) {
    return capture(options, CaptureControl{.deadline = deadline}, std::move(input));
}

Result<Output> run_captured(const ProcessOptions& options, const CaptureControl& control) {
    // Passes no input, so a child started with a stdin pipe has it closed right away.
    return capture(options, control, std::nullopt);
}

}  // namespace tavrino::platform
