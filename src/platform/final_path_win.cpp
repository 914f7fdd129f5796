#include "platform/final_path.h"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/win_support.h"

namespace tavrino::platform {
namespace fs = std::filesystem;
namespace {

struct Resolved {
    fs::path path;
    DWORD error = ERROR_SUCCESS;
};

// The full form Windows itself reads a path in: made absolute against the current
// directory, "." and ".." folded away as text, trailing dots and spaces of names dropped.
// Windows resolves ".." this way before it follows any link, so "link\.." is the folder
// that holds the link, not the parent of its target.
Resolved full_form(const fs::path& path) {
    const std::wstring& text = path.native();
    DWORD size = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    while (size != 0) {
        std::wstring full(size, L'\0');
        const DWORD length = ::GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
        if (length == 0) break;
        if (length < size) {
            full.resize(length);
            return {fs::path(std::move(full))};
        }
        size = length;
    }
    return {{}, ::GetLastError()};
}

// "\\?\C:\x" back to "C:\x" and "\\?\UNC\server\share\x" to "\\server\share\x"; other
// forms (a volume without a drive letter) are kept as the system gave them.
std::wstring without_verbatim_prefix(std::wstring text) {
    constexpr std::wstring_view kVerbatim = L"\\\\?\\";
    constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
    if (text.starts_with(kVerbatimUnc)) return L"\\\\" + text.substr(kVerbatimUnc.size());
    if (text.starts_with(kVerbatim) && text.size() >= kVerbatim.size() + 2 &&
        text[kVerbatim.size() + 1] == L':') {
        return text.substr(kVerbatim.size());
    }
    return text;
}

Resolved final_path(const fs::path& path) {
    if (path.empty()) return {{}, ERROR_PATH_NOT_FOUND};
    const Resolved full = full_form(path);
    if (full.error != ERROR_SUCCESS) return full;
    // Opening follows every link on the way, junctions included; backup semantics let a
    // directory be opened, and asking only for attributes needs no right to read it.
    win::ScopedHandle handle(::CreateFileW(full.path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr));
    if (!handle.valid()) return {{}, ::GetLastError()};
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {{}, ::GetLastError()};
        if (length < name.size()) {
            name.resize(length);
            return {fs::path(without_verbatim_prefix(std::move(name)))};
        }
        name.assign(length, L'\0');  // `length` counts the terminating NUL here
    }
}

bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

Result<fs::path> resolve_links(const fs::path& path) {
    Resolved resolved = final_path(path);
    if (resolved.error != ERROR_SUCCESS) return fail(win::error_text(resolved.error));
    return std::move(resolved.path);
}

Result<fs::path> resolve_links_weakly(const fs::path& path) {
    const Resolved full = full_form(path);
    if (full.error != ERROR_SUCCESS) return fail(win::error_text(full.error));
    std::vector<fs::path> missing;
    fs::path current = full.path;
    while (true) {
        Resolved resolved = final_path(current);
        if (resolved.error == ERROR_SUCCESS) {
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved.path /= *it;
            return std::move(resolved.path);
        }
        if (!is_missing(resolved.error)) return fail(win::error_text(resolved.error));
        const fs::path parent = current.parent_path();
        // Not even the drive or share exists: nothing to resolve, the full form is all
        // there is.
        if (parent == current || current.relative_path().empty()) return full.path;
        missing.push_back(current.filename());
        current = parent;
    }
}

bool is_link(const fs::path& path) {
    win::ScopedHandle handle(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));
    if (!handle.valid()) return false;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
        // Without the tag, the attribute alone: a reparse point of any kind counts, which
        // errs on the side of not following it.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return IsReparseTagNameSurrogate(info.ReparseTag);
    }
    // No reparse point on the handle, yet the name may still lead elsewhere: some systems
    // (Wine) follow a link even when told not to and hide its attribute. Then the place
    // the name ends up is not the entry beneath its own folder.
    // (A short 8.3 name counts as leading elsewhere too, which errs on the same side.)
    const Resolved full = full_form(path);
    if (full.error != ERROR_SUCCESS) return false;
    std::wstring text = full.path.native();
    while (text.size() > 1 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    const fs::path entry(text);
    if (!entry.has_filename() || entry.parent_path() == entry) return false;
    const Resolved parent = final_path(entry.parent_path());
    const Resolved itself = final_path(entry);
    if (parent.error != ERROR_SUCCESS || itself.error != ERROR_SUCCESS) return false;
    const std::wstring expected = (parent.path / entry.filename()).native();
    const std::wstring& got = itself.path.native();
    return ::CompareStringOrdinal(expected.data(), static_cast<int>(expected.size()), got.data(),
                                  static_cast<int>(got.size()), TRUE) != CSTR_EQUAL;
}

}  // namespace tavrino::platform
