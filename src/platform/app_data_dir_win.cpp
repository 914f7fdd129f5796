// The application's data folder on Windows: LocalAppData\<bundle id>, for its user alone.
// "User-only" is an access list of our own, protected from what the folders above would
// pass down, granting full control to the user, the system account and the local
// Administrators group (the same three the user's profile folder grants; the last two
// can take any file anyway, and without them backups and virus scans of the folder fail).
// Everything created inside the folder inherits it.
// <windows.h> (through win_support.h) comes before the headers that need it.
// clang-format off
#include "platform/win_support.h"
#include <aclapi.h>
#include <shlobj.h>
// clang-format on

#include <array>
#include <system_error>
#include <vector>

#include "platform/app_data_dir.h"

namespace tavrino::platform {
namespace {

// The token's user and its default owner for new objects (the Administrators group for an
// elevated administrator on some systems), as SIDs copied out of the token.
struct Identity {
    std::vector<unsigned char> user;
    std::vector<unsigned char> owner;
};

std::vector<unsigned char> token_sid(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    (void)::GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, what, buffer.data(), size, &size)) return {};
    // TOKEN_USER and TOKEN_OWNER both begin with the SID pointer.
    const PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                       : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (sid == nullptr || !::IsValidSid(sid)) return {};
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + ::GetLengthSid(sid));
}

const Identity& identity() {
    static const Identity self = [] {
        Identity found;
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            found.user = token_sid(token, TokenUser);
            found.owner = token_sid(token, TokenOwner);
            ::CloseHandle(token);
        }
        return found;
    }();
    return self;
}

std::vector<unsigned char> well_known_sid(WELL_KNOWN_SID_TYPE type) {
    std::vector<unsigned char> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

// The access list of a private folder (inherited by what is created inside) or file.
struct PrivateAcl {
    std::vector<unsigned char> bytes;
    std::array<std::vector<unsigned char>, 3> sids;
    [[nodiscard]] PACL get() { return reinterpret_cast<PACL>(bytes.data()); }
};

bool build_private_acl(PrivateAcl& out, bool inherited_inside) {
    out.sids = {identity().user, well_known_sid(WinLocalSystemSid),
                well_known_sid(WinBuiltinAdministratorsSid)};
    DWORD size = sizeof(ACL);
    for (const auto& sid : out.sids) {
        if (sid.empty()) return false;
        size += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
    }
    out.bytes.assign(size, 0);
    if (!::InitializeAcl(out.get(), size, ACL_REVISION)) return false;
    const DWORD flags = inherited_inside ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    for (auto& sid : out.sids) {
        if (!::AddAccessAllowedAceEx(out.get(), ACL_REVISION, flags, FILE_ALL_ACCESS,
                                     reinterpret_cast<PSID>(sid.data()))) {
            return false;
        }
    }
    return true;
}

bool is_ours(PSID owner) {
    const Identity& self = identity();
    for (const auto* sid : {&self.user, &self.owner}) {
        if (!sid->empty() && ::EqualSid(owner, const_cast<unsigned char*>(sid->data())))
            return true;
    }
    return false;
}

bool sid_in(PSID sid, PrivateAcl& allowed) {
    for (auto& candidate : allowed.sids) {
        if (::EqualSid(sid, reinterpret_cast<PSID>(candidate.data()))) return true;
    }
    return false;
}

// Already private: protected from inheritance, and nothing but grants to the three.
bool already_private(PSECURITY_DESCRIPTOR descriptor, PACL dacl, PrivateAcl& allowed) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (dacl == nullptr || !::GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        (control & SE_DACL_PROTECTED) == 0) {
        return false;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        auto* allowed_ace = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (!sid_in(reinterpret_cast<PSID>(&allowed_ace->SidStart), allowed)) return false;
    }
    return true;
}

// Gives `handle` (opened with READ_CONTROL and WRITE_DAC) the private list, when it belongs
// to this user and is not private already. Replacing a folder's list passes it on to what
// is inside, which tightens a folder an older version left open together with its files.
void tighten(HANDLE handle, bool folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                          &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    PrivateAcl acl;
    if (owner != nullptr && is_ours(owner) && build_private_acl(acl, folder) &&
        !already_private(descriptor, dacl, acl)) {
        (void)::SetSecurityInfo(handle, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl.get(), nullptr);
    }
    ::LocalFree(descriptor);
}

// Security attributes that create an object private from its first moment.
struct PrivateAttributes {
    PrivateAcl acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
    bool ready = false;

    explicit PrivateAttributes(bool folder) {
        if (!build_private_acl(acl, folder) ||
            !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE) ||
            !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return;
        }
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = &descriptor;
        attributes.bInheritHandle = FALSE;
        ready = true;
    }
    PrivateAttributes(const PrivateAttributes&) = delete;
    PrivateAttributes& operator=(const PrivateAttributes&) = delete;
    [[nodiscard]] SECURITY_ATTRIBUTES* get() { return ready ? &attributes : nullptr; }
};

}  // namespace

std::filesystem::path app_data_dir(std::string_view bundle_id) {
    PWSTR folder = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::filesystem::path base;
    if (SUCCEEDED(result) && folder != nullptr) base = std::filesystem::path(folder);
    ::CoTaskMemFree(folder);
    if (base.empty() || !base.is_absolute()) return ".";
    return base / std::filesystem::path(win::widen(bundle_id));
}

void prepare_private_dir(const std::filesystem::path& dir) {
    if (dir.empty() || dir == ".") return;
    std::error_code ignored;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ignored);
    // Made private from the start, so there is no moment at which others could enter.
    PrivateAttributes attributes(true);
    if (!::CreateDirectoryW(dir.c_str(), attributes.get()) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return;
    }
    const HANDLE handle =
        ::CreateFileW(dir.c_str(), READ_CONTROL | WRITE_DAC,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        tighten(handle, true);
    }
    ::CloseHandle(handle);
}

void make_private_file(const std::filesystem::path& file, PrivateFile what) {
    PrivateAttributes attributes(false);
    const HANDLE handle = ::CreateFileW(
        file.c_str(), READ_CONTROL | WRITE_DAC,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, attributes.get(),
        what == PrivateFile::create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    if (::GetFileType(handle) == FILE_TYPE_DISK) tighten(handle, false);
    ::CloseHandle(handle);
}

}  // namespace tavrino::platform
