// Directory handles on Windows. Every name is opened relative to its parent's handle with
// NtCreateFile (an OBJECT_ATTRIBUTES whose RootDirectory is the parent), asking for the
// entry itself rather than what a reparse point names (FILE_OPEN_REPARSE_POINT), and each
// handle opened is then checked twice before it is used:
//  - a symbolic link, junction or mount point (a "name surrogate" reparse point) opened as
//    itself is refused, or removed as a link;
//  - its final path must be its parent's final path plus the one name asked for. A system
//    that followed a link anyway (Wine resolves Unix links whatever the open asked), a
//    short 8.3 alias of another name, or an entry renamed away meanwhile all fail it.
// A removal or rename is always made through the handle that passed both checks, never by
// name, so what is removed is what was checked.

// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <aclapi.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/directory.h"

namespace tavrino::platform {
namespace fs = std::filesystem;
namespace {

// ---- ntdll, loaded once. It is mapped into every process, so GetProcAddress cannot fail
// on a real system; if it did, every operation reports it rather than crashing.

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

struct NtApi {
    NtCreateFileFn create = nullptr;
    NtSetInformationFileFn set_information = nullptr;
    RtlNtStatusToDosErrorFn to_dos = nullptr;
};

template <typename F>
F ntdll_function(HMODULE ntdll, const char* name) {
    if (ntdll == nullptr) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, name)));
}

const NtApi& nt() {
    static const NtApi api = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return NtApi{ntdll_function<NtCreateFileFn>(ntdll, "NtCreateFile"),
                     ntdll_function<NtSetInformationFileFn>(ntdll, "NtSetInformationFile"),
                     ntdll_function<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError")};
    }();
    return api;
}

constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003AL);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103L);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056L);
constexpr NTSTATUS kStatusProcedureNotFound = static_cast<NTSTATUS>(0xC000007AL);

// FILE_INFORMATION_CLASS values and the flag older headers lack.
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileRenameInformationEx = 65;
constexpr DWORD kRenameIgnoreReadOnly = 0x00000040;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE

// What a system or file system without an extended information class answers.
bool is_unsupported(NTSTATUS status) {
    switch (static_cast<ULONG>(status)) {
        case 0xC0000002UL:  // STATUS_NOT_IMPLEMENTED
        case 0xC0000003UL:  // STATUS_INVALID_INFO_CLASS
        case 0xC000000DUL:  // STATUS_INVALID_PARAMETER
        case 0xC00000BBUL:  // STATUS_NOT_SUPPORTED
        case 0xC0000010UL:  // STATUS_INVALID_DEVICE_REQUEST
            return true;
        default:
            return false;
    }
}

// ---- Error texts. The rest of the program (and its messages to the user) knows the
// system's errors by the texts the C library gives them on Linux; the common ones read the
// same here, anything else in the system's own words.

constexpr std::string_view kNotFound = "No such file or directory";
constexpr std::string_view kInvalid = "Invalid argument";
constexpr std::string_view kIsDirectory = "Is a directory";
constexpr std::string_view kNotDirectory = "Not a directory";
constexpr std::string_view kTooLarge = "File too large";
constexpr std::string_view kTooDeep = "Too many levels of symbolic links";
// Wine follows links whatever an open asks; removing or moving one there would act on
// what it points at, so it is refused instead.
constexpr std::string_view kLinkNotHandled =
    "link cannot be removed or moved here without acting on what it points at";

std::string text_of(DWORD code) { return win::file_error_text(code); }

std::string nt_text(NTSTATUS status) {
    switch (status) {
        case kStatusObjectNameNotFound:
        case kStatusObjectPathNotFound:
        case kStatusNoSuchFile:
            return std::string(kNotFound);
        case kStatusFileIsADirectory:
            return std::string(kIsDirectory);
        case kStatusNotADirectory:
            return std::string(kNotDirectory);
        default:
            break;
    }
    if (nt().to_dos == nullptr) return "NTSTATUS " + std::to_string(static_cast<ULONG>(status));
    return text_of(nt().to_dos(status));
}

// ---- Names.

bool is_reserved_device_name(std::wstring_view name) {
    // The device names Win32 resolves in every folder, whatever follows a dot.
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    auto upper = [](wchar_t c) {
        return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c;
    };
    auto equals = [&](std::wstring_view word) {
        return base.size() == word.size() &&
               std::equal(base.begin(), base.end(), word.begin(),
                          [&](wchar_t a, wchar_t b) { return upper(a) == b; });
    };
    for (std::wstring_view word : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (equals(word)) return true;
    }
    if (base.size() == 4) {
        const std::wstring_view head = base.substr(0, 3);
        const wchar_t digit = base[3];
        const bool numbered = (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' ||
                              digit == L'\u00b2' || digit == L'\u00b3';
        if (numbered) {
            for (std::wstring_view word : {L"COM", L"LPT"}) {
                if (std::equal(head.begin(), head.end(), word.begin(),
                               [&](wchar_t a, wchar_t b) { return upper(a) == b; })) {
                    return true;
                }
            }
        }
    }
    return false;
}

// One plain component that means the same to every Windows program: no separators, no
// stream (":"), no wildcard or other character Win32 refuses, not "." or "..", no trailing
// dot or space (Win32 drops them, so two names would lead to one file), no device name.
bool is_single_component(std::wstring_view name) {
    if (name.empty() || name.size() > 255 || name == L"." || name == L"..") return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    for (const wchar_t c : name) {
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L':' || c == L'*' || c == L'?' ||
            c == L'"' || c == L'<' || c == L'>' || c == L'|') {
            return false;
        }
    }
    return !is_reserved_device_name(name);
}

// A name from the interface (UTF-8) into a fixed buffer: the searches call this for every
// file and must not allocate for it. False when it is not valid UTF-8 or too long.
struct WideName {
    std::array<wchar_t, 256> text{};
    std::size_t size = 0;
    [[nodiscard]] std::wstring_view view() const { return {text.data(), size}; }
};

bool to_wide_name(std::string_view name, WideName& out) {
    if (name.empty() || name.size() > 1024) return false;
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                           static_cast<int>(name.size()), out.text.data(),
                                           static_cast<int>(out.text.size()));
    if (size <= 0) return false;
    out.size = static_cast<std::size_t>(size);
    return is_single_component(out.view());
}

// ---- Opening relative to a handle.

struct Open {
    ACCESS_MASK access = 0;
    ULONG disposition = FILE_OPEN;
    ULONG options = 0;  // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE or neither
};

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

NTSTATUS open_relative(HANDLE parent, std::wstring_view name, const Open& how, HANDLE& out) {
    out = nullptr;
    if (nt().create == nullptr) return kStatusProcedureNotFound;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.data());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    IO_STATUS_BLOCK io{};
    return nt().create(&out, how.access | SYNCHRONIZE, &attributes, &io, nullptr,
                       FILE_ATTRIBUTE_NORMAL, kShareAll, how.disposition,
                       how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                       nullptr, 0);
}

bool is_not_found(NTSTATUS status) {
    return status == kStatusObjectNameNotFound || status == kStatusObjectPathNotFound ||
           status == kStatusNoSuchFile || status == kStatusDeletePending;
}

// A reparse point that stands for another name (symbolic link, junction, mount point,
// app execution alias). Data-carrying ones (cloud placeholders, compressed system files)
// are the file itself. A tag the system does not give (0) counts as a link.
bool is_link_tag(DWORD tag) {
    return tag == 0 || IsReparseTagNameSurrogate(tag) ||
           tag == static_cast<DWORD>(IO_REPARSE_TAG_APPEXECLINK);
}

bool is_link(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return true;
    return is_link_tag(tag.ReparseTag);
}

// The path of what `handle` is open on, without its volume (the volume is compared by
// serial number); per thread buffers, so that a walk does not allocate per file.
bool final_path(HANDLE handle, std::wstring& out) {
    if (out.size() < MAX_PATH) out.resize(MAX_PATH);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD size =
            ::GetFinalPathNameByHandleW(handle, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
        if (size == 0) return false;
        if (size < out.size()) {
            out.resize(size);
            return true;
        }
        out.resize(size + 1);
    }
    return false;
}

bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

enum class Verdict {
    plain,      // the entry itself, not a link: use it
    link,       // the link itself, opened as such: remove or rename it, never enter it
    elsewhere,  // the system followed a link, or the name is an alias: refuse
    failed,     // the checks themselves failed
};

struct Checked {
    Verdict verdict = Verdict::failed;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = 0;
};

// Checks that `child`, just opened as `name` relative to `parent`, is that entry itself.
Checked check_entry(HANDLE parent, HANDLE child, std::wstring_view name) {
    Checked result;
    if (!::GetFileInformationByHandle(child, &result.info)) {
        result.error = ::GetLastError();
        return result;
    }
    if (is_link(child, result.info.dwFileAttributes)) {
        result.verdict = Verdict::link;
        return result;
    }
    BY_HANDLE_FILE_INFORMATION parent_info{};
    thread_local std::wstring parent_path;
    thread_local std::wstring child_path;
    if (!::GetFileInformationByHandle(parent, &parent_info) || !final_path(parent, parent_path) ||
        !final_path(child, child_path)) {
        result.error = ::GetLastError();
        return result;
    }
    std::wstring_view base = parent_path;
    while (!base.empty() && base.back() == L'\\') base.remove_suffix(1);
    const std::wstring_view got = child_path;
    const bool beneath = parent_info.dwVolumeSerialNumber == result.info.dwVolumeSerialNumber &&
                         got.size() == base.size() + 1 + name.size() &&
                         same_text_ignoring_case(got.substr(0, base.size()), base) &&
                         got[base.size()] == L'\\' &&
                         same_text_ignoring_case(got.substr(base.size() + 1), name);
    result.verdict = beneath ? Verdict::plain : Verdict::elsewhere;
    return result;
}

bool is_directory(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What to do with a handle opened by the caller's open, checked: the handle (owned) when
// it is the plain entry, or the failure text.
struct Entry {
    win::ScopedHandle handle;
    BY_HANDLE_FILE_INFORMATION info{};
};

// Opens one component and keeps it only when it is the entry itself (not a link, not
// elsewhere). `missing` tells a missing name from other failures for callers that care.
Result<Entry> open_entry(HANDLE parent, std::wstring_view name, const Open& how,
                         bool* missing = nullptr) {
    HANDLE raw = nullptr;
    const NTSTATUS status = open_relative(parent, name, how, raw);
    if (status != kStatusSuccess) {
        if (missing != nullptr) *missing = is_not_found(status);
        return fail(nt_text(status));
    }
    Entry entry{win::ScopedHandle(raw), {}};
    const Checked checked = check_entry(parent, entry.handle.get(), name);
    switch (checked.verdict) {
        case Verdict::plain:
            entry.info = checked.info;
            return entry;
        case Verdict::link:
        case Verdict::elsewhere:
            return fail(std::string(kLeadsOutside));
        case Verdict::failed:
            break;
    }
    return fail(text_of(checked.error));
}

// The components of a relative path. "." is skipped; "..", a drive or root, and anything
// that is not one plain name is refused as leading outside.
Result<std::vector<std::wstring>> components_of(const fs::path& relative) {
    if (relative.has_root_name() || relative.has_root_directory()) {
        return fail(std::string(kLeadsOutside));
    }
    std::vector<std::wstring> parts;
    for (const fs::path& part : relative) {
        const std::wstring& text = part.native();
        if (text.empty() || text == L".") continue;
        if (text == L"..") return fail(std::string(kLeadsOutside));
        if (!is_single_component(text)) return fail(std::string(kInvalid));
        parts.push_back(text);
    }
    return parts;
}

constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// Opens `relative` beneath `dir`: every directory on the way and then the last component
// with `last`. Any link on the way fails.
Result<Entry> open_beneath(HANDLE dir, const fs::path& relative, const Open& last) {
    auto parts = components_of(relative);
    TAVRINO_TRY(parts);
    if (parts->empty()) {
        // The directory itself, as a handle of its own.
        HANDLE raw = nullptr;
        const NTSTATUS status = open_relative(dir, L"", last, raw);
        if (status != kStatusSuccess) return fail(nt_text(status));
        Entry entry{win::ScopedHandle(raw), {}};
        if (!::GetFileInformationByHandle(raw, &entry.info)) return fail(win::last_error_text());
        return entry;
    }
    win::ScopedHandle current;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        const bool final_part = i + 1 == parts->size();
        const Open how = final_part ? last : Open{kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE};
        auto next = open_entry(current.valid() ? current.get() : dir, (*parts)[i], how);
        if (!next) return fail(next.error());
        if (final_part) return std::move(*next);
        current = std::move(next->handle);
    }
    return fail(std::string(kInvalid));  // not reached: parts is not empty
}

// ---- Removal and renaming through a handle.

// The information classes of Windows 10 1607 and later, which MinGW's headers declare only
// for a version number no SDK define takes.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

struct RenameBuffer {
    // FILE_RENAME_INFO with room for a name of 255 UTF-16 units.
    alignas(FILE_RENAME_INFO) std::array<unsigned char, sizeof(FILE_RENAME_INFO) + 512> bytes{};
};

// Renames what `handle` is open on (opened with DELETE) to `name` in `to`, replacing a
// file already there (even a read-only one, as on Linux). POSIX semantics first, where the
// file system has them (a file still open elsewhere can be replaced); the classic rename
// otherwise. Through ntdll: the Win32 wrapper of some systems (Wine) does not pass a
// rename relative to a directory handle on.
NTSTATUS rename_handle(HANDLE handle, HANDLE to, std::wstring_view name) {
    if (nt().set_information == nullptr) return kStatusProcedureNotFound;
    RenameBuffer buffer;
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.bytes.data());
    info->RootDirectory = to;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    const ULONG size = static_cast<ULONG>(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS |
                  kRenameIgnoreReadOnly;
    IO_STATUS_BLOCK io{};
    NTSTATUS status = nt().set_information(handle, &io, info, size, kFileRenameInformationEx);
    if (status == kStatusSuccess || !is_unsupported(status)) return status;
    info->Flags = 0;
    info->ReplaceIfExists = TRUE;
    return nt().set_information(handle, &io, info, size, kFileRenameInformation);
}

// Clears the read-only attribute, which would make the deletion fail.
void clear_read_only(HANDLE handle, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    (void)::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Deletes what `handle` is open on (with DELETE): a link as the link, a directory only when
// empty. POSIX semantics take the name away at once even if another program holds the
// file open, so that its folder can be removed next.
DWORD delete_handle(HANDLE handle, DWORD attributes) {
    FILE_DISPOSITION_INFO_EX ex{};
    ex.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
               FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &ex, sizeof ex)) {
        return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_INVALID_FUNCTION && error != ERROR_CALL_NOT_IMPLEMENTED) {
        return error;
    }
    clear_read_only(handle, attributes);
    FILE_DISPOSITION_INFO classic{};
    classic.DeleteFile = TRUE;
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) {
        return ERROR_SUCCESS;
    }
    return ::GetLastError();
}

// ---- Listing a directory through a handle of its own.

struct ListingState {
    win::ScopedHandle handle;
    alignas(8) std::array<unsigned char, 64 * 1024> buffer{};
    std::size_t offset = 0;
    bool filled = false;
    bool done = false;
    std::string name;
};

EntryKind kind_from_attributes(DWORD attributes, DWORD tag) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(tag))
        return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::regular;
}

Result<win::ScopedHandle> open_listing(HANDLE dir) {
    HANDLE raw = nullptr;
    const NTSTATUS status =
        open_relative(dir, L"", Open{FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE}, raw);
    if (status != kStatusSuccess) return fail(nt_text(status));
    return win::ScopedHandle(raw);
}

// The names in the directory open as `handle`, "." and ".." left out.
Result<std::vector<std::wstring>> names_in(HANDLE dir) {
    auto listing = open_listing(dir);
    TAVRINO_TRY(listing);
    std::vector<std::wstring> names;
    alignas(8) static thread_local std::array<unsigned char, 64 * 1024> buffer;
    while (true) {
        if (!::GetFileInformationByHandleEx(listing->get(), FileFullDirectoryInfo, buffer.data(),
                                            static_cast<DWORD>(buffer.size()))) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) break;
            return fail(text_of(error));
        }
        std::size_t offset = 0;
        while (true) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.emplace_back(name);
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
    }
    return names;
}

Status remove_entry(HANDLE parent, const std::wstring& name, int depth) {
    if (depth > 4096) return fail(std::string(kTooDeep));
    HANDLE raw = nullptr;
    const NTSTATUS status = open_relative(
        parent, name, Open{DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0},
        raw);
    if (is_not_found(status)) return {};
    if (status != kStatusSuccess) return fail(nt_text(status));
    win::ScopedHandle handle(raw);
    const Checked checked = check_entry(parent, raw, name);
    switch (checked.verdict) {
        case Verdict::failed:
            return fail(text_of(checked.error));
        case Verdict::elsewhere:
            return fail(std::string(kLinkNotHandled));
        case Verdict::link:
            // The link itself: removed, its target untouched.
            if (const DWORD error = delete_handle(raw, checked.info.dwFileAttributes);
                error != ERROR_SUCCESS) {
                return fail(text_of(error));
            }
            return {};
        case Verdict::plain:
            break;
    }
    Status result;
    if (is_directory(checked.info)) {
        // Entered through the handle just checked, so a directory swapped for a link since
        // is not the one walked.
        auto names = names_in(raw);
        if (!names) return fail(names.error());
        for (const std::wstring& child : *names) {
            if (auto removed = remove_entry(raw, child, depth + 1); !removed && result) {
                result = removed;
            }
        }
    }
    if (const DWORD error = delete_handle(raw, checked.info.dwFileAttributes);
        error != ERROR_SUCCESS && result) {
        result = fail(text_of(error));
    }
    return result;
}

std::int64_t unix_ns(FILETIME time) {
    // 100-nanosecond intervals since 1601-01-01.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    return (static_cast<std::int64_t>(ticks) - kEpochDifference) * 100;
}

std::uint64_t size_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Reads into `into` until it is full or the file ends; false on an error.
bool read_fully(HANDLE file, char* into, std::size_t wanted, std::size_t& got, DWORD& error) {
    got = 0;
    while (got < wanted) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wanted - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file, into + got, chunk, &n, nullptr)) {
            error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return true;
}

Status write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr)) {
            return fail(text_of(::GetLastError()));
        }
        bytes.remove_prefix(n);
    }
    return {};
}

// A regular file replaced keeps what Windows has for permissions: its attributes (read-only,
// hidden) and, when it has an access list of its own rather than its folder's, that list.
void copy_protection(HANDLE from, HANDLE to, DWORD attributes) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                          nullptr, &descriptor) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
            (control & SE_DACL_PROTECTED) != 0) {
            (void)::SetSecurityInfo(to, SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
        }
        ::LocalFree(descriptor);
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((attributes & kKept) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = attributes & kKept;
        (void)::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic);
    }
}

// Opens a file for the readers: beneath `dir`, regular files only.
Result<Entry> open_regular_beneath(HANDLE dir, const fs::path& relative) {
    auto entry =
        open_beneath(dir, relative, Open{FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN, 0});
    TAVRINO_TRY(entry);
    if (is_directory(entry->info)) return fail(std::string(kIsDirectory));
    if (::GetFileType(entry->handle.get()) != FILE_TYPE_DISK) return fail(std::string(kInvalid));
    return entry;
}

}  // namespace

Result<Directory> Directory::open(const fs::path& path) {
    if (path.empty()) return fail(std::string(kNotFound));
    const HANDLE handle =
        ::CreateFileW(win::long_path(path).c_str(), kDirectoryAccess | SYNCHRONIZE, kShareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(text_of(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) || !is_directory(info)) {
        ::CloseHandle(handle);
        return fail(std::string(kNotDirectory));
    }
    return Directory(win::from_handle(handle));
}

Directory::Directory(Directory&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::CloseHandle(win::to_handle(fd_));
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Directory::~Directory() {
    if (fd_ >= 0) ::CloseHandle(win::to_handle(fd_));
}

Result<Directory> Directory::child(std::string_view name, Missing missing) const {
    WideName wide;
    if (!to_wide_name(name, wide)) return fail(std::string(kInvalid));
    const HANDLE self = win::to_handle(fd_);
    const Open existing{kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE};
    bool absent = false;
    auto opened = open_entry(self, wide.view(), existing, &absent);
    if (!opened && absent && missing == Missing::create) {
        // Created exclusively: a link put there meanwhile is never followed to make one
        // elsewhere. A folder made by someone else at the same moment is opened after.
        HANDLE raw = nullptr;
        const NTSTATUS status = open_relative(
            self, wide.view(), Open{kDirectoryAccess, FILE_CREATE, FILE_DIRECTORY_FILE}, raw);
        if (status == kStatusSuccess) {
            ::CloseHandle(raw);
        } else if (status != kStatusObjectNameCollision) {
            return fail(nt_text(status));
        }
        opened = open_entry(self, wide.view(), existing);
    }
    if (!opened) {
        // A link in the place of the directory reads as leading elsewhere, whatever it is.
        if (kind_of(name) == EntryKind::link) return fail(std::string(kLeadsOutside));
        return fail(opened.error());
    }
    return Directory(win::from_handle(opened->handle.release()));
}

Result<Directory> Directory::beneath(const fs::path& relative) const {
    auto opened = open_beneath(win::to_handle(fd_), relative,
                               Open{kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE});
    TAVRINO_TRY(opened);
    return Directory(win::from_handle(opened->handle.release()));
}

EntryKind Directory::kind_of(std::string_view name) const {
    WideName wide;
    if (!to_wide_name(name, wide)) return EntryKind::missing;
    const HANDLE self = win::to_handle(fd_);
    HANDLE raw = nullptr;
    const NTSTATUS status =
        open_relative(self, wide.view(), Open{FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, raw);
    if (is_not_found(status)) return EntryKind::missing;
    if (status != kStatusSuccess) return EntryKind::other;
    win::ScopedHandle handle(raw);
    const Checked checked = check_entry(self, raw, wide.view());
    switch (checked.verdict) {
        case Verdict::link:
        case Verdict::elsewhere:  // followed by a system that ignores the request not to
            return EntryKind::link;
        case Verdict::failed:
            return EntryKind::other;
        case Verdict::plain:
            break;
    }
    if (is_directory(checked.info)) return EntryKind::directory;
    return ::GetFileType(raw) == FILE_TYPE_DISK ? EntryKind::regular : EntryKind::other;
}

Result<std::vector<std::pair<std::string, EntryKind>>> Directory::entries() const {
    auto listing = DirectoryListing::of(*this);
    TAVRINO_TRY(listing);
    std::vector<std::pair<std::string, EntryKind>> found;
    // Each kind as it is now, looked up again, rather than as the listing last saw it.
    while (const auto entry = listing->next())
        found.emplace_back(entry->name, kind_of(entry->name));
    return found;
}

Result<Directory::FileStamp> Directory::stamp_of(const fs::path& relative) const {
    auto opened = open_regular_beneath(win::to_handle(fd_), relative);
    TAVRINO_TRY(opened);
    return FileStamp{size_of(opened->info), unix_ns(opened->info.ftLastWriteTime)};
}

Expected<std::string, Directory::ReadFailure> Directory::read_file(const fs::path& relative,
                                                                   std::uint64_t max_bytes) const {
    using Failure = Unexpected<ReadFailure>;
    auto opened = open_regular_beneath(win::to_handle(fd_), relative);
    if (!opened) return Failure(ReadFailure{opened.error()});
    const HANDLE file = opened->handle.get();
    const std::uint64_t size = size_of(opened->info);
    if (size > max_bytes) return Failure(ReadFailure{std::string(kTooLarge), true, size});
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (true) {
        // One byte more than the limit tells a file that grew since it was opened.
        if (filled == bytes.size()) {
            if (bytes.size() > max_bytes) {
                return Failure(ReadFailure{std::string(kTooLarge), true, bytes.size()});
            }
            bytes.resize(bytes.size() + 65536 > max_bytes + 1 ? max_bytes + 1
                                                              : bytes.size() + 65536);
        }
        std::size_t got = 0;
        DWORD error = 0;
        if (!read_fully(file, bytes.data() + filled, bytes.size() - filled, got, error)) {
            return Failure(ReadFailure{text_of(error)});
        }
        filled += got;
        if (filled < bytes.size()) break;
    }
    bytes.resize(filled);
    return bytes;
}

Status Directory::write_file_atomically(std::string_view name, std::string_view temp_name,
                                        std::string_view contents) const {
    WideName target;
    WideName temp;
    if (!to_wide_name(name, target) || !to_wide_name(temp_name, temp))
        return fail(std::string(kInvalid));
    const HANDLE self = win::to_handle(fd_);

    // The file replaced, if it is a regular one here (a link in its place is replaced, not
    // followed, and gives nothing).
    win::ScopedHandle old;
    DWORD old_attributes = 0;
    {
        HANDLE raw = nullptr;
        if (open_relative(
                self, target.view(),
                Open{READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
                raw) == kStatusSuccess) {
            win::ScopedHandle handle(raw);
            const Checked checked = check_entry(self, raw, target.view());
            if (checked.verdict == Verdict::plain) {
                old = std::move(handle);
                old_attributes = checked.info.dwFileAttributes;
            }
        }
    }

    HANDLE raw = nullptr;
    const NTSTATUS status = open_relative(
        self, temp.view(),
        Open{FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | DELETE | WRITE_DAC,
             FILE_CREATE, FILE_NON_DIRECTORY_FILE},
        raw);
    if (status != kStatusSuccess) return fail(nt_text(status));
    win::ScopedHandle file(raw);
    Status written = write_all(raw, contents);
    if (written) {
        if (old.valid()) copy_protection(old.get(), raw, old_attributes);
        old.reset();
        if (const NTSTATUS renamed = rename_handle(raw, self, target.view());
            renamed != kStatusSuccess) {
            written = fail(nt_text(renamed));
        }
    }
    if (!written) (void)delete_handle(raw, FILE_ATTRIBUTE_NORMAL);
    return written;
}

Status Directory::append_to_file(std::string_view name, std::string_view text) const {
    WideName wide;
    if (!to_wide_name(name, wide)) return fail(std::string(kInvalid));
    const HANDLE self = win::to_handle(fd_);
    // Appending only (no FILE_WRITE_DATA): every write lands at the end, as with O_APPEND.
    constexpr ACCESS_MASK kAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    // Created exclusively first, so that a link to a missing file never makes one where it
    // points; the existing file is opened and checked after.
    HANDLE raw = nullptr;
    NTSTATUS status =
        open_relative(self, wide.view(), Open{kAccess, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, raw);
    win::ScopedHandle file(raw);
    if (status == kStatusObjectNameCollision) {
        auto opened =
            open_entry(self, wide.view(), Open{kAccess, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
        if (!opened) {
            // A link in its place fails as one, whatever it points at.
            if (kind_of(name) == EntryKind::link) return fail(std::string(kLeadsOutside));
            return fail(opened.error());
        }
        if (::GetFileType(opened->handle.get()) != FILE_TYPE_DISK)
            return fail(std::string(kInvalid));
        file = std::move(opened->handle);
    } else if (status != kStatusSuccess) {
        return fail(nt_text(status));
    }
    return write_all(file.get(), text);
}

Status Directory::move(std::string_view name, const Directory& to, std::string_view to_name) const {
    WideName from;
    WideName target;
    if (!to_wide_name(name, from) || !to_wide_name(to_name, target))
        return fail(std::string(kInvalid));
    const HANDLE self = win::to_handle(fd_);
    HANDLE raw = nullptr;
    const NTSTATUS status =
        open_relative(self, from.view(), Open{DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, raw);
    if (status != kStatusSuccess) return fail(nt_text(status));
    win::ScopedHandle handle(raw);
    const Checked checked = check_entry(self, raw, from.view());
    if (checked.verdict == Verdict::failed) return fail(text_of(checked.error));
    // A link is moved as the link; where the system opened its target instead, moving that
    // would carry a file from elsewhere in.
    if (checked.verdict == Verdict::elsewhere) return fail(std::string(kLinkNotHandled));
    if (const NTSTATUS renamed = rename_handle(raw, win::to_handle(to.fd_), target.view());
        renamed != kStatusSuccess) {
        return fail(nt_text(renamed));
    }
    return {};
}

Status Directory::remove_tree(std::string_view name) const {
    WideName wide;
    if (!to_wide_name(name, wide)) return fail(std::string(kInvalid));
    return remove_entry(win::to_handle(fd_), std::wstring(wide.view()), 0);
}

std::optional<Directory::Identity> Directory::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(win::to_handle(fd_), &info)) return std::nullopt;
    return Identity{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<Directory::FileRead> Directory::read_into(const char* name, std::uint64_t max_bytes,
                                                        std::span<char> buffer,
                                                        Growth growth) const {
    WideName wide;
    if (name == nullptr || !to_wide_name(name, wide)) return std::nullopt;
    auto opened =
        open_entry(win::to_handle(fd_), wide.view(),
                   Open{FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
    if (!opened || ::GetFileType(opened->handle.get()) != FILE_TYPE_DISK) return std::nullopt;
    FileRead read{size_of(opened->info), 0};
    if (read.size > max_bytes) return std::nullopt;
    const std::uint64_t wanted = read.size + (growth == Growth::notice ? 1 : 0);
    const std::size_t limit =
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, buffer.size()));
    DWORD error = 0;
    if (!read_fully(opened->handle.get(), buffer.data(), limit, read.got, error))
        return std::nullopt;
    return read;
}

Result<DirectoryListing> DirectoryListing::of(const Directory& dir) {
    auto handle = open_listing(win::to_handle(dir.native_handle()));
    TAVRINO_TRY(handle);
    auto* state = new ListingState;
    state->handle = std::move(*handle);
    return DirectoryListing(state);
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        delete static_cast<ListingState*>(stream_);
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

DirectoryListing::~DirectoryListing() { delete static_cast<ListingState*>(stream_); }

std::optional<DirectoryListing::Entry> DirectoryListing::next() {
    auto* state = static_cast<ListingState*>(stream_);
    if (state == nullptr) return std::nullopt;
    while (!state->done) {
        if (!state->filled) {
            if (!::GetFileInformationByHandleEx(state->handle.get(), FileFullDirectoryInfo,
                                                state->buffer.data(),
                                                static_cast<DWORD>(state->buffer.size()))) {
                // The end, or an error reading on: either way the listing stops here.
                state->done = true;
                break;
            }
            state->filled = true;
            state->offset = 0;
        }
        const auto* entry =
            reinterpret_cast<const FILE_FULL_DIR_INFO*>(state->buffer.data() + state->offset);
        if (entry->NextEntryOffset == 0) {
            state->filled = false;
        } else {
            state->offset += entry->NextEntryOffset;
        }
        const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name.empty() || name == L"." || name == L"..") continue;
        // For a reparse point the listing gives its tag in place of the extended attributes'
        // size.
        const EntryKind kind = kind_from_attributes(entry->FileAttributes, entry->EaSize);
        const int size = ::WideCharToMultiByte(
            CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
        if (size <= 0) continue;
        state->name.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                              state->name.data(), size, nullptr, nullptr);
        return Entry{state->name.c_str(), kind};
    }
    return std::nullopt;
}

}  // namespace tavrino::platform
