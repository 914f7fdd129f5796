// Replacing the program on Windows. A running .exe cannot be deleted or overwritten (its
// image is mapped), but it can be renamed: the commit moves the current program aside
// (under the backup name, or under a replacement's temporary name when a backup is already
// there, so that the next start's clean-up takes it away once it no longer runs) and then
// moves the new version into its place. Between the two renames the name is empty for an
// instant; a failure of the second puts the old program back.
//
// Refused as system-managed: the Windows folder, the packaged applications folder
// (%ProgramFiles%\WindowsApps, owned by the package manager) and WinGet's folder of
// portable packages. A copy elsewhere under %ProgramFiles% was put there by its installer
// but belongs to the machine's administrator, as /usr/local does on Linux: it is replaced
// when this user may write there and refused as not writable otherwise.
// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <aclapi.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <array>
#include <vector>

#include "platform/secure_random.h"
#include "platform/self_update.h"

namespace tavrino::platform {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string text_of(const fs::path& path) { return win::narrow(path.native()); }

// Errors that mean "this user may not change that folder", as opposed to a broken disk.
bool is_write_refusal(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
           error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_SHARING_VIOLATION;
}

// The path `handle` is open on, in its usual drive-letter (or UNC) form.
bool final_path(HANDLE handle, fs::path& out) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD size =
            ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0) return false;
        if (size < text.size()) {
            text.resize(size);
            if (text.starts_with(L"\\\\?\\UNC\\")) {
                text.replace(0, 8, L"\\\\");
            } else if (text.starts_with(L"\\\\?\\")) {
                text.erase(0, 4);
            }
            out = fs::path(text);
            return true;
        }
        text.assign(size + 1, L'\0');
    }
    return false;
}

// The path with links resolved (the file opened follows them), like canonical().
Expected<fs::path, DWORD> resolved(const fs::path& path) {
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Unexpected<DWORD>(::GetLastError());
    win::ScopedHandle owned(handle);
    fs::path out;
    if (!final_path(handle, out)) return Unexpected<DWORD>(::GetLastError());
    return out;
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    fs::path out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder)) &&
        folder != nullptr) {
        out = fs::path(folder);
    }
    ::CoTaskMemFree(folder);
    return out;
}

bool starts_with_folder(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    std::wstring base = folder.native();
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    const std::wstring& text = path.native();
    if (text.size() <= base.size() || text[base.size()] != L'\\') return false;
    return ::CompareStringOrdinal(text.data(), static_cast<int>(base.size()), base.data(),
                                  static_cast<int>(base.size()), TRUE) == CSTR_EQUAL;
}

bool inside_system_tree(const fs::path& real) {
    const fs::path program_files = known_folder(FOLDERID_ProgramFiles);
    const fs::path local = known_folder(FOLDERID_LocalAppData);
    return starts_with_folder(real, known_folder(FOLDERID_Windows)) ||
           (!program_files.empty() && starts_with_folder(real, program_files / L"WindowsApps")) ||
           (!local.empty() &&
            starts_with_folder(real, local / L"Microsoft" / L"WinGet" / L"Packages"));
}

std::string hex_of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xf]);
    }
    return out;
}

// The temporary files of a replacement of `name` are ".<name>.update-<16 hex digits>".
std::string temp_prefix(const std::string& name) { return "." + name + ".update-"; }

Result<std::string> temp_name_for(const std::string& name) {
    auto random = secure_random_bytes(8);
    TAVRINO_TRY(random);
    return temp_prefix(name) + hex_of(*random);
}

ReplaceError error_of(ReplaceRefusal reason, std::string detail) {
    return ReplaceError{.reason = reason, .detail = std::move(detail)};
}

ReplaceError system_error_of(DWORD error, const fs::path& path) {
    return error_of(is_write_refusal(error) ? ReplaceRefusal::not_writable : ReplaceRefusal::failed,
                    text_of(path) + ": " + win::error_text(error));
}

// An access list for the file while it is being written: the user, the system and the
// Administrators, nobody else.
struct UserOnly {
    std::array<std::vector<unsigned char>, 3> sids;
    std::vector<unsigned char> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool ready = false;

    UserOnly() {
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            DWORD size = 0;
            (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
            std::vector<unsigned char> buffer(size);
            if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
                const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
                const auto* bytes = static_cast<const unsigned char*>(sid);
                sids[0].assign(bytes, bytes + ::GetLengthSid(sid));
            }
            ::CloseHandle(token);
        }
        const std::array<WELL_KNOWN_SID_TYPE, 2> others{WinLocalSystemSid,
                                                        WinBuiltinAdministratorsSid};
        for (std::size_t i = 0; i < others.size(); ++i) {
            sids[i + 1].resize(SECURITY_MAX_SID_SIZE);
            DWORD size = SECURITY_MAX_SID_SIZE;
            if (!::CreateWellKnownSid(others[i], nullptr, sids[i + 1].data(), &size)) return;
            sids[i + 1].resize(size);
        }
        DWORD size = sizeof(ACL);
        for (const auto& sid : sids) {
            if (sid.empty()) return;
            size += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
        }
        acl.assign(size, 0);
        auto* list = reinterpret_cast<PACL>(acl.data());
        if (!::InitializeAcl(list, size, ACL_REVISION)) return;
        for (auto& sid : sids) {
            if (!::AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid.data())) return;
        }
        if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) ||
            !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return;
        }
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        ready = true;
    }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
};

// Gives `to` the access list `from` has: its own entries, and those of its folder when
// it inherits them.
Status copy_permissions(const fs::path& from, HANDLE to) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD error =
            ::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor);
        error != ERROR_SUCCESS) {
        return fail(text_of(from) + ": " + win::error_text(error));
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool is_protected = ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                              (control & SE_DACL_PROTECTED) != 0;
    const DWORD error = ::SetSecurityInfo(
        to, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                  : UNPROTECTED_DACL_SECURITY_INFORMATION),
        nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    if (error != ERROR_SUCCESS) return fail(win::error_text(error));
    return {};
}

// Whether `path` names a regular file itself (not a link, not a folder).
bool is_plain_file(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool delete_by_handle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

}  // namespace

std::string_view release_platform() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
    return "windows-x86_64";
#else
    return "";
#endif
}

Result<fs::path> running_executable() {
    std::wstring module(MAX_PATH, L'\0');
    while (true) {
        const DWORD size =
            ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (size == 0) {
            return fail("o executável em uso não pôde ser encontrado: " + win::last_error_text());
        }
        if (size < module.size()) {
            module.resize(size);
            break;
        }
        if (module.size() >= 32768) {
            return fail("o executável em uso não pôde ser encontrado: caminho longo demais");
        }
        module.resize(module.size() * 2);
    }
    // The name the program was started by, with links resolved. Once replaced, the file
    // this process runs from has moved aside; the program now at that name is the one to
    // replace next.
    auto real = resolved(fs::path(module));
    if (!real) {
        return fail("o executável em uso não pôde ser encontrado (" + text_of(module) +
                    "): " + win::error_text(real.error()));
    }
    return *real;
}

Expected<StagedReplacement, ReplaceError> StagedReplacement::begin(const fs::path& target) {
    auto real = resolved(target);
    if (!real) {
        return Unexpected(error_of(ReplaceRefusal::failed,
                                   text_of(target) + ": " + win::error_text(real.error())));
    }
    if (inside_system_tree(*real)) {
        return Unexpected(error_of(ReplaceRefusal::system_managed, text_of(*real)));
    }
    if (!is_plain_file(*real)) {
        return Unexpected(
            error_of(ReplaceRefusal::failed, text_of(*real) + ": não é um arquivo comum"));
    }
    const fs::path folder = real->parent_path();
    const std::string name = win::narrow(real->filename().native());
    const HANDLE folder_handle =
        ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder_handle == INVALID_HANDLE_VALUE) {
        return Unexpected(system_error_of(::GetLastError(), folder));
    }
    win::ScopedHandle folder_owned(folder_handle);

    auto temp_name = temp_name_for(name);
    if (!temp_name) return Unexpected(error_of(ReplaceRefusal::failed, temp_name.error()));
    UserOnly user_only;
    // Shared for deletion, so that the commit can rename it while it is still open here.
    const HANDLE file = ::CreateFileW(
        (folder / fs::path(win::widen(*temp_name))).c_str(),
        GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_DELETE, user_only.ready ? &user_only.attributes : nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Unexpected(system_error_of(::GetLastError(), folder));
    return StagedReplacement(win::from_handle(folder_owned.release()), win::from_handle(file), name,
                             std::move(*temp_name));
}

StagedReplacement::StagedReplacement(StagedReplacement&& other) noexcept
    : folder_fd_(other.folder_fd_),
      file_fd_(other.file_fd_),
      target_name_(std::move(other.target_name_)),
      temp_name_(std::move(other.temp_name_)),
      written_(other.written_) {
    other.folder_fd_ = -1;
    other.file_fd_ = -1;
    other.temp_name_.clear();
}

StagedReplacement::~StagedReplacement() { discard(); }

void StagedReplacement::discard() noexcept {
    if (file_fd_ >= 0) {
        // Removed through the handle it was written by, whatever its name now.
        if (!temp_name_.empty()) (void)delete_by_handle(win::to_handle(file_fd_));
        ::CloseHandle(win::to_handle(file_fd_));
    }
    file_fd_ = -1;
    if (folder_fd_ >= 0) ::CloseHandle(win::to_handle(folder_fd_));
    folder_fd_ = -1;
    temp_name_.clear();
}

Status StagedReplacement::write(std::string_view bytes) {
    if (file_fd_ < 0) return fail("o arquivo temporário já foi fechado");
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(win::to_handle(file_fd_), bytes.data(), chunk, &n, nullptr)) {
            return fail(temp_name_ + ": " + win::last_error_text());
        }
        bytes.remove_prefix(n);
        written_ += n;
    }
    return {};
}

Result<std::string> StagedReplacement::read_back(std::uint64_t max_bytes) const {
    if (file_fd_ < 0) return fail("o arquivo temporário já foi fechado");
    if (written_ > max_bytes) return fail("arquivo grande demais para ser lido de volta");
    const HANDLE file = win::to_handle(file_fd_);
    // Reads at an offset move the position that writes continue from; it is put back.
    LARGE_INTEGER position{};
    const LARGE_INTEGER zero{};
    const bool kept = ::SetFilePointerEx(file, zero, &position, FILE_CURRENT) != 0;
    std::string out(static_cast<std::size_t>(written_), '\0');
    std::size_t at = 0;
    Status status;
    while (at < out.size()) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xffffffffu);
        where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(out.size() - at, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file, out.data() + at, chunk, &n, &where)) {
            status = fail(temp_name_ + ": " + win::last_error_text());
            break;
        }
        if (n == 0) {
            status = fail(temp_name_ + ": fim inesperado");
            break;
        }
        at += n;
    }
    if (kept) (void)::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    if (!status) return fail(status.error());
    return out;
}

Status StagedReplacement::commit(std::string_view backup_name) {
    if (file_fd_ < 0 || temp_name_.empty())
        return fail("a substituição já foi concluída ou descartada");
    fs::path folder;
    if (!final_path(win::to_handle(folder_fd_), folder)) {
        return fail("a pasta do programa não pôde ser encontrada: " + win::last_error_text());
    }
    const fs::path target = folder / fs::path(win::widen(target_name_));
    const fs::path temp = folder / fs::path(win::widen(temp_name_));
    const fs::path backup = folder / fs::path(win::widen(backup_name));
    if (!is_plain_file(target)) return fail(target_name_ + ": não é mais um arquivo comum");

    const HANDLE file = win::to_handle(file_fd_);
    TAVRINO_TRY(copy_permissions(target, file));
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // no longer hidden
    (void)::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    if (!::FlushFileBuffers(file)) return fail(temp_name_ + ": " + win::last_error_text());

    // The current program moves aside first: a running one cannot be replaced in place.
    fs::path aside = backup;
    if (!::MoveFileExW(target.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            return fail("a versão atual não pôde ser guardada como " + std::string(backup_name) +
                        ": " + win::error_text(error));
        }
        // A backup is there already and stays; the current program goes under a name the
        // next start removes.
        auto name = temp_name_for(target_name_);
        TAVRINO_TRY(name);
        aside = folder / fs::path(win::widen(*name));
        if (!::MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
            return fail(target_name_ + ": " + win::last_error_text());
        }
    }
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        (void)::MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        return fail(target_name_ + ": " + win::error_text(error));
    }
    temp_name_.clear();
    discard();
    return {};
}

void remove_abandoned_replacements(const fs::path& target) {
    auto real = resolved(target);
    if (!real) return;
    const fs::path folder = real->parent_path();
    const std::wstring prefix = win::widen(temp_prefix(win::narrow(real->filename().native())));
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name.size() != prefix.size() + 16 || !name.starts_with(prefix)) continue;
        const bool hex = std::all_of(
            name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
            [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
        if (hex) names.emplace_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::wstring& name : names) {
        // Opened as itself: a link is removed as a link. Where the system followed it
        // anyway (the handle's path is not this name), nothing is removed.
        const fs::path path = folder / name;
        const HANDLE handle = ::CreateFileW(
            path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) continue;
        win::ScopedHandle owned(handle);
        BY_HANDLE_FILE_INFORMATION info{};
        fs::path opened;
        if (!::GetFileInformationByHandle(handle, &info)) continue;
        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (!link) {
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            if (!final_path(handle, opened)) continue;
            const std::wstring& a = opened.native();
            const std::wstring& b = path.native();
            if (a.size() != b.size() ||
                ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                       static_cast<int>(b.size()), TRUE) != CSTR_EQUAL) {
                continue;
            }
        }
        // A program still running from an old copy cannot be removed yet; the next start
        // tries again.
        (void)delete_by_handle(handle);
    }
}

}  // namespace tavrino::platform
