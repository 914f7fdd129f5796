#include "commands/workspace/mcp_config.h"

#include <filesystem>
#include <vector>

#include "commands/agents/safety_check.h"
#include "commands/workspace/file_commands.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/environment.h"
#include "platform/final_path.h"
#include "platform/path_text.h"
#include "platform/secure_random.h"

namespace tavrino::workspace {
namespace fs = std::filesystem;
namespace {

enum class Access { read, write };

// Path components as a list, ignoring repeated and trailing separators and "." in the
// middle, so that "/home/u/" and "/home//u" name the same folder as "/home/u".
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    for (const fs::path& part : p) {
        const std::string text = platform::path_bytes(part);
        if (text.empty() || (text == "." && !out.empty())) continue;
        out.push_back(text);
    }
    return out;
}

std::optional<fs::path> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const std::optional<std::string> value = platform::get_env(name);
        if (value && is_valid_utf8(*value)) return platform::path_from_bytes(*value);
    }
    return std::nullopt;
}

Result<std::string> check_folder(std::string_view folder, Access access) {
    const std::string_view trimmed = trim_white_space(folder);
    if (trimmed.empty() || trimmed == "." || trimmed == "/" || trimmed == "\\") {
        return fail("Acesso negado: pasta do workspace inválida");
    }
    if (auto home = home_directory()) {
        // The folder is compared as the path guard will use it, "~" expanded: otherwise "~"
        // would pass this check and then be written to as the home directory itself.
        const fs::path expanded = expand_home(trimmed);
        bool is_home = components(expanded) == components(*home);
        if (!is_home) {
            // Through every link, junctions included: a link to the home folder is the
            // home folder.
            const auto real_folder = platform::resolve_links(expanded);
            const auto real_home = platform::resolve_links(*home);
            is_home = real_folder && real_home && *real_folder == *real_home;
        }
        if (is_home) {
            return fail(access == Access::read
                            ? "Acesso negado: leitura de .claude.json diretamente no diretório "
                              "HOME do usuário não é permitida"
                            : "Acesso negado: gravação de .claude.json diretamente no diretório "
                              "HOME do usuário não é permitida");
        }
    }
    return std::string(trimmed);
}

// One `mcpServers` object: every entry, in ascending byte order of names, through the server
// command check, then its environment. `nested` entries without a command start nothing
// (a URL server of a project) and are left as they are.
Status check_server_map(const json& servers, bool nested) {
    for (const auto& [name, entry] : servers.items()) {
        if (nested && !(entry.is_object() && entry.contains("command"))) continue;
        std::string command;
        std::vector<std::string> args;
        if (entry.is_object()) {
            if (auto c = entry.find("command"); c != entry.end() && c->is_string()) {
                command = c->get<std::string>();
            }
            if (auto a = entry.find("args"); a != entry.end() && a->is_array()) {
                for (const json& arg : *a) {
                    if (arg.is_string()) args.push_back(arg.get<std::string>());
                }
            }
        }
        if (auto st = agents::check_mcp_server_command(name, command, args); !st) return st;
        if (!entry.is_object()) continue;
        // NODE_OPTIONS=--import=data:... runs code in a server whose command looks harmless.
        if (auto env = entry.find("env"); env != entry.end() && env->is_object()) {
            for (const auto& [variable, value] : env->items()) {
                const std::string text =
                    value.is_string() ? value.get<std::string>() : std::string();
                if (auto st = agents::check_mcp_server_environment(name, variable, text); !st) {
                    return st;
                }
            }
        }
    }
    return {};
}

// Every `mcpServers` object of the file: the top-level one first, then those further down
// (a user-level file keeps one per project under projects.<path>.mcpServers, and the agent
// starts those just the same). Walked with a stack of its own, as the text may nest deeply.
Status check_servers(const json& config) {
    if (config.is_object()) {
        if (auto servers = config.find("mcpServers");
            servers != config.end() && servers->is_object()) {
            if (auto st = check_server_map(*servers, false); !st) return st;
        }
    }
    std::vector<const json*> pending{&config};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            for (auto it = node->begin(); it != node->end(); ++it) {
                if (node != &config && it.key() == "mcpServers" && it->is_object()) {
                    if (auto st = check_server_map(*it, true); !st) return st;
                }
            }
            // Reverse order onto the stack, so that keys are visited in ascending order.
            for (auto it = node->crbegin(); it != node->crend(); ++it) {
                if (it->is_structured()) pending.push_back(&*it);
            }
        } else if (node->is_array()) {
            for (auto it = node->crbegin(); it != node->crend(); ++it) {
                if (it->is_structured()) pending.push_back(&*it);
            }
        }
    }
    return {};
}

}  // namespace

Result<json> handle_read_mcp_config(AppContext&, const Args& args) {
    auto folder = check_folder(args.get<std::string>("folder"), Access::read);
    TAVRINO_TRY(folder);
    auto validated = validate_workspace_path(*folder);
    TAVRINO_TRY(validated);
    auto text = read_text_file(*validated / kMcpConfigFile);
    TAVRINO_TRY(text);
    return json(std::move(*text));
}

Result<json> handle_write_mcp_config(AppContext&, const Args& args) {
    auto folder = check_folder(args.get<std::string>("folder"), Access::write);
    TAVRINO_TRY(folder);
    const std::string config = args.get<std::string>("config");
    json parsed;
    try {
        parsed = json::parse(config);
    } catch (const json::parse_error& e) {
        return fail(std::string("Configuração MCP inválida (JSON malformado): ") + e.what());
    }
    TAVRINO_TRY(check_servers(parsed));
    auto validated = validate_workspace_path(*folder);
    TAVRINO_TRY(validated);
    const std::string temp_name = ".tmp." + platform::new_uuid_v4() + kMcpConfigFile;
    TAVRINO_TRY(write_atomically(*validated / kMcpConfigFile, temp_name, config));
    return json(nullptr);
}

}  // namespace tavrino::workspace
