#include "commands/workspace/path_guard.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/environment.h"
#include "platform/final_path.h"
#include "platform/path_text.h"

namespace tavrino::workspace {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 26> kSensitiveContains = {
    "/.ssh",        "/.aws",    "/.gnupg",      "/.npmrc",    "/.claude.json",
    "/.docker",     "/.kube",   "/.config/gh",  "/.credentials", "/.token",
    "/.env.",       "/.git/hooks", "/.git/config",
    // Credential stores of git, databases, package registries and cloud tools.
    "/.git-credentials", "/.pgpass", "/.my.cnf", "/.pypirc", "/.cargo/credentials",
    "/.config/gcloud", "/.azure", "/.oci", "/.config/doctl", "/.config/rclone",
    "/.terraform.d", "/.vault-token", "/.config/hub"};

constexpr std::array<std::string_view, 17> kSensitiveEndsWith = {
    "/.bashrc",  "/.zshrc",   "/.zprofile",   "/.bash_profile", "/.bash_history",
    "/.zsh_history", "/.gitconfig", "/.netrc", "/id_rsa",      "/id_ed25519",
    "/.env",     ".pem",      ".key",         ".p12",           ".pfx",
    // Service-account and OAuth client files, by the names their tools give them.
    "/credentials.json", "/client_secret.json"};

// Where Windows keeps the user's saved credentials and the keys that protect them, starts
// programs at sign-in, and where the GitHub and Google Cloud tools keep their tokens; and
// PowerShell's start-up profiles, its counterpart of ~/.bashrc. In match form (lower case).
constexpr std::array<std::string_view, 6> kWindowsSensitiveContains = {
    "/appdata/roaming/microsoft/credentials",
    "/appdata/local/microsoft/credentials",
    "/appdata/roaming/microsoft/protect",
    "/appdata/roaming/microsoft/windows/start menu/programs/startup",
    "/appdata/roaming/github cli",
    "/appdata/roaming/gcloud"};
constexpr std::array<std::string_view, 2> kWindowsSensitiveEndsWith = {"/profile.ps1",
                                                                       "_profile.ps1"};

constexpr std::array<std::string_view, 22> kReservedNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

std::string check_text(const fs::path& p) {
    std::string text = platform::path_text(p);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Parent and last component with trailing separators ignored, so that "/a/b/" behaves
// as "/a/b" (its parent is "/a", its name "b"). Only the system's own separators count:
// where a backslash is an ordinary character, "x\\" names a file and stripping it would
// silently put the names after it under a different directory.
bool is_separator(fs::path::value_type c) {
    return c == '/' || c == fs::path::preferred_separator;
}

fs::path without_trailing_separators(const fs::path& p) {
    fs::path::string_type text = p.native();
    // The root keeps its separator: without it "C:\" would become "C:", the current
    // directory of drive C.
    const std::size_t keep = std::max<std::size_t>(1, p.root_path().native().size());
    while (text.size() > keep && is_separator(text.back())) text.pop_back();
    return text;
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}


}  // namespace

fs::path expand_home(std::string_view path) {
    const std::string_view trimmed = trim_white_space(path);
    const bool bare = trimmed == "~";
    if (!bare && !trimmed.starts_with("~/") && !trimmed.starts_with("~\\")) {
        return platform::path_from_bytes(trimmed);
    }
    std::optional<std::string> home = platform::get_env("HOME");
    if (!home) home = platform::get_env("USERPROFILE");
    if (!home) return platform::path_from_bytes(trimmed);
    if (bare) return platform::path_from_bytes(*home);
    return platform::path_from_bytes(*home) / platform::path_from_bytes(trimmed.substr(2));
}

// Inside a git directory, every configuration file and hook runs or chooses programs: those
// of submodules (".git/modules/<name>/") and linked worktrees (".git/worktrees/<name>/")
// as much as the repository's own.
bool is_git_control_file(std::string_view t) {
    const std::size_t git = t.find("/.git/");
    if (git == std::string_view::npos) return false;
    const std::string_view inside = t.substr(git + 5);
    return inside.ends_with("/config") || inside.ends_with("/config.worktree") ||
           inside.find("/hooks/") != std::string_view::npos || inside.ends_with("/hooks");
}

bool is_sensitive_path(std::string_view text) {
    return is_sensitive_path(text, platform::kHostPathStyle);
}

bool is_sensitive_path(std::string_view text, platform::PathStyle style) {
    std::string t(text);
    std::replace(t.begin(), t.end(), '\\', '/');
    // The lists are in lower case, so on Windows every spelling of a name is caught.
    t = platform::match_form(t, style);
    if (!t.starts_with('/')) t.insert(t.begin(), '/');
    if (is_git_control_file(t)) return true;
    for (std::string_view pattern : kSensitiveContains) {
        if (t.find(pattern) != std::string::npos) return true;
    }
    for (std::string_view pattern : kSensitiveEndsWith) {
        if (t.ends_with(pattern)) return true;
    }
    if (style == platform::PathStyle::windows) {
        for (std::string_view pattern : kWindowsSensitiveContains) {
            if (t.find(pattern) != std::string::npos) return true;
        }
        for (std::string_view pattern : kWindowsSensitiveEndsWith) {
            if (t.ends_with(pattern)) return true;
        }
    }
    return false;
}

bool has_reserved_device_name(std::string_view text) {
    while (true) {
        const std::size_t slash = text.find('/');
        std::string_view component = text.substr(0, slash);
        const std::string_view stem = component.substr(0, component.find('.'));
        if (!stem.empty()) {
            std::string upper(stem);
            for (char& c : upper) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            if (std::find(kReservedNames.begin(), kReservedNames.end(), upper) !=
                kReservedNames.end()) {
                return true;
            }
        }
        if (slash == std::string_view::npos) return false;
        text.remove_prefix(slash + 1);
    }
}

namespace {

constexpr std::string_view kNotUtf8 = "Caminho inválido: nome de arquivo não está em UTF-8";

// Windows keeps names in UTF-16: bytes that are not UTF-8 name no file there (and would
// not convert), so they are refused before anything is made of them. POSIX names are
// bytes, checked only once resolved.
Status check_encoding(std::string_view text, const GuardRules& rules) {
    if (rules.style == platform::PathStyle::windows && !is_valid_utf8(text)) {
        return fail(std::string(kNotUtf8));
    }
    return {};
}

}  // namespace

const GuardRules& host_guard_rules() {
    static const GuardRules rules{.style = platform::kHostPathStyle,
                                  .protected_directories = platform::protected_directories()};
    return rules;
}

Status check_path_form(std::string_view text, PathOrigin origin, const GuardRules& rules) {
    if (rules.style == platform::PathStyle::posix) return {};
    TAVRINO_TRY(check_encoding(text, rules));
    std::string t(text);
    std::replace(t.begin(), t.end(), '\\', '/');
    switch (platform::path_form(t, rules.style)) {
        case platform::PathForm::device:
            return fail("Acesso negado: caminho de dispositivo não permitido");
        case platform::PathForm::network:
            if (origin == PathOrigin::typed) {
                return fail("Acesso negado: caminho de rede não permitido");
            }
            break;
        case platform::PathForm::drive_relative:
        case platform::PathForm::rooted:
            return fail("Caminho inválido: informe o caminho completo, com a letra da unidade");
        case platform::PathForm::absolute:
        case platform::PathForm::relative:
            break;
    }
    if (platform::has_stream_name(t)) {
        return fail("Caminho inválido: fluxo de dados alternativo (':') não permitido");
    }
    if (platform::has_trailing_dot_or_space(t)) {
        return fail("Caminho inválido: nome terminado em ponto ou espaço");
    }
    return {};
}

Status check_path_texts(std::span<const std::string> texts, const GuardRules& rules) {
    for (const std::string& directory : rules.protected_directories) {
        for (const std::string& text : texts) {
            if (platform::starts_with_directory(text, directory, rules.style)) {
                return fail("Acesso negado: diretório de sistema protegido '" + directory + "'");
            }
        }
    }
    for (const std::string& text : texts) {
        if (is_sensitive_path(text, rules.style)) {
            return fail("Acesso negado: arquivos sensíveis de credenciais, chaves ou shell protegidos");
        }
    }
    for (const std::string& text : texts) {
        bool reserved = has_reserved_device_name(text);
        if (!reserved && rules.style == platform::PathStyle::windows) {
            platform::for_each_component(text, [&](std::string_view name) {
                if (platform::is_extra_windows_device_name(name)) reserved = true;
            });
        }
        if (reserved) return fail("Acesso negado: nome de arquivo reservado do sistema");
    }
    return {};
}

namespace {

// The checks after "~" expansion. A path that is already resolved comes straight here:
// expanding it again would trim white space that belongs to a file name (a name ending in
// a line feed would lose it, and "x/..\n" would become "x/..").
Result<fs::path> validate_expanded(const fs::path& expanded) {
    fs::path resolved = expanded;
    if (path_exists(expanded)) {
        if (auto real = platform::resolve_links(expanded)) resolved = std::move(*real);
    } else {
        const fs::path trimmed = without_trailing_separators(expanded);
        const fs::path parent = trimmed.parent_path();
        if (trimmed.has_parent_path() && parent != trimmed && path_exists(parent)) {
            auto real_parent = platform::resolve_links(parent);
            resolved = (real_parent ? *real_parent : parent) / trimmed.filename();
        }
    }

    const GuardRules& rules = host_guard_rules();
    std::vector<std::string> texts = {check_text(resolved), check_text(expanded)};
    // Where it really leads may itself be a form that is refused (a device path).
    TAVRINO_TRY(check_path_form(texts[0], PathOrigin::resolved, rules));
    if (rules.style == platform::PathStyle::windows) {
        // Windows also names an existing folder by its short 8.3 alias ("SSH~1" for
        // ".ssh"), which the lists cannot see when the names after it do not exist yet.
        // The longest existing part, resolved, shows the real names.
        if (auto real = platform::resolve_links_weakly(expanded)) {
            texts.push_back(check_text(*real));
            TAVRINO_TRY(check_path_form(texts.back(), PathOrigin::resolved, rules));
        }
    }
    TAVRINO_TRY(check_path_texts(texts, rules));
    return resolved;
}

}  // namespace

bool is_within(const fs::path& target, const fs::path& root) {
    auto t = target.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (r->empty()) continue;  // a trailing separator's empty component
        if (t == target.end() || !platform::same_name(platform::path_bytes(*t),
                                                      platform::path_bytes(*r),
                                                      platform::kHostPathStyle)) {
            return false;
        }
    }
    return true;
}

fs::path canonical_or_given(const fs::path& path) {
    auto real = platform::resolve_links(path);
    return real ? std::move(*real) : path;
}

Result<fs::path> validate_workspace_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return fail("Caminho inválido: contém byte nulo");
    }
    TAVRINO_TRY(check_encoding(path, host_guard_rules()));
    const fs::path expanded = expand_home(path);
    // Before the disk is touched: resolving a network path already reaches the server.
    TAVRINO_TRY(check_path_form(check_text(expanded), PathOrigin::typed, host_guard_rules()));
    return validate_expanded(expanded);
}

Result<std::string> resolve_in_workspace(std::string_view path, std::string_view root) {
    // The system stops reading a path at its first NUL, so a NUL would let the checks below
    // see one path and the file operation another.
    if (path.find('\0') != std::string_view::npos || root.find('\0') != std::string_view::npos) {
        return fail("Caminho inválido: contém byte nulo");
    }
    TAVRINO_TRY(check_encoding(path, host_guard_rules()));
    TAVRINO_TRY(check_encoding(root, host_guard_rules()));
    const fs::path root_path = expand_home(root);
    const fs::path target_path = expand_home(path);
    TAVRINO_TRY(check_path_form(check_text(root_path), PathOrigin::typed, host_guard_rules()));
    TAVRINO_TRY(check_path_form(check_text(target_path), PathOrigin::typed, host_guard_rules()));

    auto real_root = platform::resolve_links(root_path);
    if (!real_root) {
        return fail("Diretório raiz inválido '" + platform::path_text(root_path) + "': " +
                    real_root.error());
    }
    const fs::path& canonical_root = *real_root;
    if (canonical_root == canonical_root.root_path() || !canonical_root.has_parent_path()) {
        return fail("Acesso negado: raiz do sistema não permitida como workspace");
    }

    const fs::path target = target_path.is_absolute() ? target_path : canonical_root / target_path;
    fs::path resolved;
    if (path_exists(target)) {
        auto real = platform::resolve_links(target);
        if (!real) {
            return fail("Caminho inválido '" + platform::path_text(target) + "': " +
                        real.error());
        }
        resolved = std::move(*real);
    } else {
        // Walk up to the nearest existing ancestor and put the missing names back on its
        // canonical form. A missing ".." cannot be put back faithfully (the system
        // resolves it against a directory that does not exist), so it is refused rather
        // than guessed at.
        std::vector<fs::path> missing;
        fs::path current = without_trailing_separators(target);
        while (!path_exists(current)) {
            const fs::path name = current.filename();
            if (name == "..") return fail(kOutsideWorkspace);
            if (!name.empty() && name != ".") missing.push_back(name);
            const fs::path parent = current.parent_path();
            if (!current.has_parent_path() || parent == current) return fail(kOutsideWorkspace);
            current = without_trailing_separators(parent);
        }
        auto real = platform::resolve_links(current);
        if (!real) {
            return fail("Diretório ancestral inválido '" + platform::path_text(current) +
                        "': " + real.error());
        }
        resolved = std::move(*real);
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) resolved /= *it;
    }

    if (!is_within(resolved, canonical_root)) return fail(kOutsideWorkspace);
    auto validated = validate_expanded(resolved);
    TAVRINO_TRY(validated);
    if (!is_within(*validated, canonical_root)) return fail(kOutsideWorkspace);
    // A lossy conversion would hand back the name of a different file.
    if (!is_valid_utf8(platform::path_bytes(*validated))) {
        return fail(std::string(kNotUtf8));
    }
    return platform::path_bytes(*validated);
}

Result<std::string> resolve_file_argument(std::string_view path,
                                          const std::optional<std::string>& root) {
    if (!root) return fail(kOutsideWorkspace);
    const std::string_view trimmed = trim_white_space(*root);
    if (trimmed.empty() || trimmed == ".") return fail(kOutsideWorkspace);
    return resolve_in_workspace(path, trimmed);
}

Result<FileTarget> resolve_file_target(std::string_view path,
                                       const std::optional<std::string>& root) {
    auto resolved = resolve_file_argument(path, root);
    TAVRINO_TRY(resolved);
    // The guard accepted it, so the root resolves and contains the result.
    const fs::path canonical_root = canonical_or_given(expand_home(trim_white_space(*root)));
    fs::path relative = platform::path_from_bytes(*resolved).lexically_relative(canonical_root);
    if (relative.empty() || *relative.begin() == "..") return fail(kOutsideWorkspace);
    return FileTarget{canonical_root, std::move(relative)};
}

}  // namespace tavrino::workspace
