#pragma once
// Pieces shared by the Windows implementations of the platform layer.
//
// Handles live in the same `int` fields the POSIX side uses for descriptors and process
// ids: 64-bit Windows keeps kernel handle values within 32 bits (only the low 32 bits are
// significant, so that 32- and 64-bit processes can share them), which makes the round
// trip through `int` lossless. -1 stands for "no handle" on both sides; a call that
// reports failure with a null handle is mapped to -1 here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace tavrino::platform::win {

[[nodiscard]] inline HANDLE to_handle(int value) noexcept {
    return value < 0 ? INVALID_HANDLE_VALUE
                     : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

[[nodiscard]] inline int from_handle(HANDLE handle) noexcept {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

// UTF-8 to UTF-16 for the system's wide calls. Ill-formed bytes become U+FFFD.
[[nodiscard]] inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              size);
    }
    return wide;
}

// UTF-16 from the system to UTF-8. Unpaired surrogates become U+FFFD (the lossy form a
// name that is not valid UTF-16 is shown in).
[[nodiscard]] inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                              size, nullptr, nullptr);
    }
    return text;
}

// The system's text for an error code, in UTF-8, without the trailing line break.
[[nodiscard]] inline std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        std::wstring_view view(buffer, length);
        while (!view.empty() &&
               (view.back() == L'\n' || view.back() == L'\r' || view.back() == L' ')) {
            view.remove_suffix(1);
        }
        text = narrow(view);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

[[nodiscard]] inline std::string last_error_text() { return error_text(::GetLastError()); }

// The texts the rest of the program (and its messages to the user) knows the file system's
// errors by: those the C library gives them on Linux for the common ones, anything else in
// the system's own words.
[[nodiscard]] inline std::string file_error_text(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return "Permission denied";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "File exists";
        case ERROR_DIR_NOT_EMPTY:
            return "Directory not empty";
        case ERROR_DIRECTORY:
            return "Not a directory";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return "Invalid argument";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "No space left on device";
        default:
            return error_text(code);
    }
}

// `text` in a fixed field of the shell's (a tooltip, a balloon), cut at a whole character
// when too long: half a surrogate pair would show as a broken character.
template <std::size_t N>
void copy_text(wchar_t (&field)[N], std::string_view text) {
    std::wstring wide = widen(text);
    if (wide.size() >= N) {
        wide.resize(N - 1);
        if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    }
    std::copy(wide.begin(), wide.end(), field);
    field[wide.size()] = L'\0';
}

// A path the wide calls take past MAX_PATH: the extended form for a long absolute one.
[[nodiscard]] inline std::wstring long_path(const std::filesystem::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.size() >= 248 && path.is_absolute() && !text.starts_with(L"\\\\")) {
        text.insert(0, L"\\\\?\\");
    }
    return text;
}

// An owned handle for the duration of a function (the long-lived ones sit in Descriptor).
class ScopedHandle {
  public:
    ScopedHandle() = default;
    explicit ScopedHandle(HANDLE handle) noexcept
        : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { reset(); }

    [[nodiscard]] HANDLE get() const noexcept { return handle_; }
    [[nodiscard]] bool valid() const noexcept { return handle_ != nullptr; }
    HANDLE release() noexcept {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) noexcept {
        if (handle_ != nullptr) ::CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

// ---- The process module (process_win.cpp, process_tree_win.cpp, pty_win.cpp) ---------

}  // namespace tavrino::platform::win

namespace tavrino::platform {
struct ProcessOptions;
struct ExitStatus;
}  // namespace tavrino::platform

namespace tavrino::platform::win {

// What a child gets as its standard streams: three handles, or a pseudo console (an
// HPCON) whose handles the system gives it.
struct ChildStdio {
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    void* pseudo_console = nullptr;
    // The pseudo console's input, where a Ctrl-C for the child is typed (not owned).
    HANDLE console_input = nullptr;
};

// Starts `options` as a tree of its own: created suspended, put in a job object of its
// own that kills everything in it when its last handle closes (ours only: the job dies
// with this process), then resumed. It inherits only the handles in `stdio`. The process
// id; its handle and job stay tracked until forget_child.
[[nodiscard]] Result<int> start_child(const ProcessOptions& options, const ChildStdio& stdio);

// Keeps `job` and `process` (both taken over) for the tree rooted at `pid`.
void track_tree(int pid, HANDLE job, HANDLE process, HANDLE console_input);
// The tracked handle of a child we started; null when it is not tracked.
[[nodiscard]] HANDLE process_handle(int pid);
// Waits at most `timeout_ms` for the child's end; true and its status when it ended.
[[nodiscard]] bool wait_for_exit(int pid, DWORD timeout_ms, ExitStatus& status);
// The child's object is gone: stop tracking it. Its job is kept, until it is empty or
// the program ends, while something the tree started still runs.
void forget_child(int pid);

// Writes all of `data`; the handle may be opened for overlapped use or not.
[[nodiscard]] Status write_all(HANDLE handle, std::string_view data);

}  // namespace tavrino::platform::win
