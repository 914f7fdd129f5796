#include "support/links.h"

#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/path_text.h"
#include "platform/win_support.h"
#include "support/wine.h"
#endif

namespace tavrino::test {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& link, const std::string& why) {
    throw std::runtime_error(what + " '" +
#ifdef _WIN32
                             platform::path_text(link)
#else
                             link.string()
#endif
                             + "': " + why);
}

#ifdef _WIN32

// Wine's symbolic-link calls report success and make nothing, and MinGW's std::filesystem
// has none; but a program under Wine can start the Unix one that makes a real link, which
// Wine then follows. The Windows names are turned into the Unix ones Wine maps them to.
std::string unix_name(const fs::path& path) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (to_unix == nullptr) throw std::runtime_error("wine_get_unix_file_name is missing");
    char* name = to_unix(path.wstring().c_str());
    if (name == nullptr) {
        throw std::runtime_error("no Unix name for '" + platform::path_text(path) + "'");
    }
    std::string text = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
}

// One argument as the C runtime splits a command line: quoted, with the backslashes
// before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Whether the name shows (Wine looks through links).
bool shows(const fs::path& path) {
    return ::GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts a program of the Unix side and waits until `done` holds: Wine's handle on such a
// process can be neither waited on nor asked for its exit status.
template <typename Done>
void run_unix(const wchar_t* program, const std::vector<std::string>& arguments,
              const fs::path& link, Done done) {
    std::wstring command = quoted(program);
    for (const std::string& argument : arguments)
        command += L" " + quoted(platform::win::widen(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process)) {
        fail("cannot start the link program for", link,
             platform::win::error_text(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= 10'000) fail("the link program did nothing with", link, "no change in 10 s");
        ::Sleep(10);
    }
}

// A target as the Unix link holds it: a relative one keeps its form.
std::string unix_target(const fs::path& target) {
    if (target.is_absolute()) return unix_name(target);
    return platform::path_bytes(fs::path(target.generic_wstring()));
}

void make_link(const fs::path& target, const fs::path& link, bool directory) {
    if (running_under_wine()) {
        const std::string unix_link =
            unix_name(link.parent_path()) + "/" + platform::path_bytes(link.filename());
        // Wine follows the new link: it shows once made, if what it names exists (a
        // dangling one cannot be seen from here at all).
        const fs::path absolute_target =
            target.is_absolute() ? target : link.parent_path() / target;
        if (!shows(absolute_target)) {
            fail("cannot make the link", link, "under Wine a link is made only to what exists");
        }
        run_unix(L"Z:\\bin\\ln", {"-s", "--", unix_target(target), unix_link}, link,
                 [&] { return shows(link); });
        return;
    }
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (directory) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags)) {
        fail("cannot make the link", link, platform::win::error_text(::GetLastError()));
    }
}

#else

void make_link(const fs::path& target, const fs::path& link, bool directory) {
    std::error_code ec;
    if (directory) {
        fs::create_directory_symlink(target, link, ec);
    } else {
        fs::create_symlink(target, link, ec);
    }
    if (ec) fail("cannot make the link", link, ec.message());
}

#endif

}  // namespace

void make_directory_link(const fs::path& target, const fs::path& link) {
    make_link(target, link, true);
}

void make_file_link(const fs::path& target, const fs::path& link) {
    make_link(target, link, false);
}

void remove_link(const fs::path& link) {
#ifdef _WIN32
    if (running_under_wine()) {
        const std::string unix_link =
            unix_name(link.parent_path()) + "/" + platform::path_bytes(link.filename());
        run_unix(L"Z:\\bin\\rm", {"-f", "--", unix_link}, link, [&] { return !shows(link); });
        return;
    }
    // A directory link goes as a directory, a file link as a file; neither touches the target.
    const DWORD attributes = ::GetFileAttributesW(link.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        fail("cannot remove the link", link, platform::win::error_text(::GetLastError()));
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? ::RemoveDirectoryW(link.wstring().c_str())
                             : ::DeleteFileW(link.wstring().c_str());
    if (!removed) fail("cannot remove the link", link, platform::win::error_text(::GetLastError()));
#else
    std::error_code ec;
    if (!fs::remove(link, ec) || ec) {
        fail("cannot remove the link", link, ec ? ec.message() : "it does not exist");
    }
#endif
}

}  // namespace tavrino::test
