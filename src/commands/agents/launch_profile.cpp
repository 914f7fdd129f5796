#include "commands/agents/launch_profile.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "commands/agents/claude_cli.h"
#include "db/sqlite.h"
#include "db/stores.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/search_path.h"

namespace tavrino::agents {
namespace fs = std::filesystem;
namespace {

// An environment variable as text: nothing when unset or when it is not valid UTF-8
// (such a value could never be one of the names we compare it with).
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), value) != std::end(names);
}

std::string initial_permission_mode() {
    if (auto value = env_text(kPermissionModeVariable)) {
        const std::string_view trimmed = trim_white_space(*value);
        if (is_one_of(trimmed, kPermissionModes)) return std::string(trimmed);
    }
    return kDefaultPermissionMode;
}

std::string initial_effort() {
    if (auto value = env_text(kEffortVariable)) {
        const std::string_view trimmed = trim_white_space(*value);
        if (is_one_of(trimmed, kEffortLevels)) return std::string(trimmed);
    }
    return kDefaultEffort;
}

void persist(db::DbState* db, std::string_view key, std::string_view value) {
    if (db == nullptr) return;
    // The value in memory is already changed and is the one that counts; a database that
    // cannot take it now only means the next start falls back to an older value.
    (void)db::set_setting(*db, key, value);
}

const char* flag_text(bool on) { return on ? "true" : "false"; }

// "prompt" is our name for the CLI's "manual"; an empty mode would leave the CLI to its
// own default, which is not what the settings promise.
std::string task_permission_mode(std::string_view mode) {
    return mode.empty() ? std::string(kDefaultPermissionMode) : claude::cli_permission_mode(mode);
}

// What follows `prefix` in the trimmed provider text, in the case it was written in, when
// the text starts with the prefix in any ASCII letter case; otherwise the rest of the
// lower-cased text (a non-ASCII letter that lower-cases into the prefix).
std::string text_after_prefix(std::string_view trimmed, std::string_view lower,
                              std::string_view prefix) {
    if (trimmed.size() >= prefix.size() && to_lower(trimmed.substr(0, prefix.size())) == prefix) {
        return std::string(trimmed.substr(prefix.size()));
    }
    return std::string(lower.substr(prefix.size()));
}

struct ProviderChoice {
    Provider provider = Provider::claude;
    std::string program = claude::kProgram;
    std::string permission_mode;  // claude only
    bool auto_approve = false;    // aider only
};

std::string mock_runner(std::string_view from_text) {
    const std::string_view runner = trim_white_space(from_text);
    // A runner named by the provider text is any program at all, started with the prompt
    // after "-p" (which several interpreters evaluate as code). The page must not get that
    // power, so it is honoured only in the test mode the operator switches on.
    if (!runner.empty() && std::getenv(kMockModeVariable) != nullptr) return std::string(runner);
    if (const char* configured = std::getenv(kMockRunnerVariable)) return configured;
    return "true";
}

ProviderChoice choose_provider(std::string_view provider_text) {
    const std::string_view trimmed = trim_white_space(provider_text);
    const std::string lower = to_lower(trimmed);
    ProviderChoice choice;
    if (lower == "aider") {
        choice.provider = Provider::aider;
        choice.program = "aider";
        const std::string mode = LaunchSettings::instance().permission_mode();
        choice.auto_approve = mode == "bypassPermissions" || mode == "dontAsk";
        return choice;
    }
    if (lower == "mock" || lower.starts_with("mock:")) {
        choice.provider = Provider::mock;
        choice.program = mock_runner(lower == "mock" ? std::string()
                                                     : text_after_prefix(trimmed, lower, "mock:"));
        return choice;
    }
    if (lower.starts_with("custom:")) {
        if (auto accepted = check_custom_command(text_after_prefix(trimmed, lower, "custom:"))) {
            choice.provider = Provider::custom;
            choice.program = std::move(*accepted);
            return choice;
        }
        // A rejected command runs nothing of its own: the task falls back to claude. The
        // callers report the check's message before it gets this far.
    }
    choice.permission_mode = LaunchSettings::instance().permission_mode();
    return choice;
}

// The terminal part shared by panes and tasks: the search path and colour on, since the
// output ends up in a terminal emulator (a pane) or is rendered as one (a task log).
EnvEdits terminal_environment() {
    EnvEdits env;
    env.set = {{"PATH", platform::augmented_search_path()},
               {"TERM", "xterm-256color"},
               {"COLORTERM", "truecolor"},
               {"FORCE_COLOR", "3"},
               {"CLICOLOR", "1"},
               {"CLICOLOR_FORCE", "1"}};
    return env;
}

// Tools print garbled text without a UTF-8 locale; one the user chose is kept.
void add_default_locale(EnvEdits& env) {
    if (std::getenv("LANG") == nullptr) env.set["LANG"] = "en_US.UTF-8";
}

}  // namespace

// ---- Launch settings ------------------------------------------------------------------

json agent_modes_json(const AgentModes& modes) {
    return {{"caveman", modes.caveman},
            {"ponytail", modes.ponytail},
            {"auto_graphify", modes.auto_graphify}};
}

LaunchSettings& LaunchSettings::instance() {
    static LaunchSettings settings;
    return settings;
}

LaunchSettings::LaunchSettings()
    : permission_mode_(initial_permission_mode()), effort_(initial_effort()) {}

std::string LaunchSettings::permission_mode() const {
    std::shared_lock lock(permission_mode_lock_);
    return permission_mode_;
}

std::string LaunchSettings::effort() const {
    std::shared_lock lock(effort_lock_);
    return effort_;
}

AgentModes LaunchSettings::agent_modes() const {
    std::shared_lock lock(modes_lock_);
    return modes_;
}

Result<std::string> LaunchSettings::set_permission_mode(std::string_view mode,
                                                        db::DbState* persist_to) {
    const std::string_view trimmed = trim_white_space(mode);
    if (!is_one_of(trimmed, kPermissionModes)) return fail(kInvalidPermissionMode);
    std::string stored(trimmed);
    {
        // The copy is made outside: under the lock there is only a move, which cannot
        // fail, so no holder can leave the value half-written.
        std::string value = stored;
        std::unique_lock lock(permission_mode_lock_);
        permission_mode_ = std::move(value);
    }
    persist(persist_to, "permission_mode", stored);
    return stored;
}

Result<std::string> LaunchSettings::set_effort(std::string_view effort, db::DbState* persist_to) {
    std::string stored = to_lower(trim_white_space(effort));
    if (!is_one_of(stored, kEffortLevels)) return fail(kInvalidEffort);
    {
        std::string value = stored;
        std::unique_lock lock(effort_lock_);
        effort_ = std::move(value);
    }
    persist(persist_to, "effort", stored);
    return stored;
}

AgentModes LaunchSettings::set_agent_modes(bool caveman, bool ponytail,
                                           std::optional<bool> auto_graphify,
                                           db::DbState* persist_to) {
    AgentModes modes;
    {
        // One lock for the three flags, so keeping auto-graphify is a single step that no
        // other setter can slip into.
        std::unique_lock lock(modes_lock_);
        modes_ = {caveman, ponytail, auto_graphify.value_or(modes_.auto_graphify)};
        modes = modes_;
    }
    persist(persist_to, "mode_caveman", flag_text(modes.caveman));
    persist(persist_to, "mode_ponytail", flag_text(modes.ponytail));
    persist(persist_to, "mode_auto_graphify", flag_text(modes.auto_graphify));
    return modes;
}

void LaunchSettings::reset_to_initial_values() {
    std::string mode = initial_permission_mode();
    std::string effort = initial_effort();
    {
        std::unique_lock lock(permission_mode_lock_);
        permission_mode_ = std::move(mode);
    }
    {
        std::unique_lock lock(effort_lock_);
        effort_ = std::move(effort);
    }
    std::unique_lock lock(modes_lock_);
    modes_ = {};
}

void restore_launch_settings(db::Connection& writer) {
    LaunchSettings& settings = LaunchSettings::instance();
    // No database handle goes to the setters: the values come from there already, and
    // the caller holds the writer lock that a write would wait for.
    if (auto mode = db::get_setting(writer, "permission_mode")) {
        (void)settings.set_permission_mode(*mode, nullptr);
    }
    if (auto effort = db::get_setting(writer, "effort")) {
        (void)settings.set_effort(*effort, nullptr);
    }
    auto flag = [&writer](std::string_view key) { return db::get_setting(writer, key) == "true"; };
    const bool caveman = flag("mode_caveman");
    const bool ponytail = flag("mode_ponytail");
    const bool auto_graphify = flag("mode_auto_graphify");
    (void)settings.set_agent_modes(caveman, ponytail, auto_graphify, nullptr);
}

// ---- Command handlers -----------------------------------------------------------------

Result<json> handle_get_permission_mode(AppContext&, const Args&) {
    return json(LaunchSettings::instance().permission_mode());
}

Result<json> handle_set_permission_mode(AppContext& ctx, const Args& args) {
    auto stored =
        LaunchSettings::instance().set_permission_mode(args.get<std::string>("mode"), ctx.db);
    if (!stored) return fail(stored.error());
    return json(std::move(*stored));
}

Result<json> handle_get_effort(AppContext&, const Args&) {
    return json(LaunchSettings::instance().effort());
}

Result<json> handle_set_effort(AppContext& ctx, const Args& args) {
    auto stored = LaunchSettings::instance().set_effort(args.get<std::string>("effort"), ctx.db);
    if (!stored) return fail(stored.error());
    return json(std::move(*stored));
}

Result<json> handle_get_agent_modes(AppContext&, const Args&) {
    return agent_modes_json(LaunchSettings::instance().agent_modes());
}

Result<json> handle_set_agent_modes(AppContext& ctx, const Args& args) {
    return agent_modes_json(LaunchSettings::instance().set_agent_modes(
        args.get<bool>("caveman"), args.get<bool>("ponytail"), args.opt<bool>("autoGraphify"),
        ctx.db));
}

// ---- Names --------------------------------------------------------------------------

std::optional<std::string> normalize_model(std::string_view requested) {
    const std::string_view trimmed = trim_white_space(requested);
    const std::string lower = to_lower(trimmed);
    if (lower == "opus" || lower == "sonnet" || lower == "haiku" || lower == "fable" ||
        lower.starts_with("claude-")) {
        return std::string(trimmed);
    }
    // Empty, "default", the interface's "combo-modelos" and unknown names: the CLI picks.
    return std::nullopt;
}

std::string keep_name_characters(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const char32_t c = decode_utf8_at(text, i, length);
        if (c == U'-' || c == U'.' || c == U'_' || is_alphanumeric(c)) {
            kept.append(text.substr(i, length));
        }
        i += length;
    }
    return kept;
}

std::optional<std::string> normalize_effort(const std::optional<std::string>& requested) {
    const std::string source = requested && !trim_white_space(*requested).empty()
                                   ? *requested
                                   : LaunchSettings::instance().effort();
    std::string kept = keep_name_characters(source);
    if (!is_one_of(kept, kEffortLevels)) return std::nullopt;
    return kept;
}

// ---- Custom providers -------------------------------------------------------------------

Result<std::string> check_custom_command(std::string_view command) {
    const std::string_view trimmed = trim_white_space(command);
    if (trimmed.empty()) return fail("Comando de provider customizado não pode ser vazio");
    if (trimmed.find_first_of("/\\") != std::string_view::npos) {
        return fail(
            "Acesso negado: caminhos com '/' ou '\\' não são permitidos em provider customizado");
    }
    // White space and NUL split or cut an argument; the rest mean something to a shell.
    constexpr std::string_view kFlagCharacters{" \t\n\r\0;&|`$", 10};
    if (trimmed.find_first_of(kFlagCharacters) != std::string_view::npos ||
        trimmed.starts_with('-') || trimmed.find(" -") != std::string_view::npos) {
        return fail("Acesso negado: flags de execução não são permitidas em provider customizado");
    }
    if (!is_one_of(to_lower(trimmed), kAllowedCustomPrograms)) {
        std::string allowed;
        for (std::string_view name : kAllowedCustomPrograms) {
            if (!allowed.empty()) allowed += ", ";
            allowed += name;
        }
        return fail("Provider customizado '" + std::string(trimmed) +
                    "' não permitido. Binários permitidos: " + allowed);
    }
    return std::string(trimmed);
}

// ---- Environment --------------------------------------------------------------------

void EnvEdits::merge(const EnvEdits& more) {
    for (const auto& [key, value] : more.set) set[key] = value;
    remove.insert(remove.end(), more.remove.begin(), more.remove.end());
}

void EnvEdits::apply_to(platform::ProcessOptions& options) const {
    for (const auto& [key, value] : set) options.set_env[key] = value;
    options.remove_env.insert(options.remove_env.end(), remove.begin(), remove.end());
}

// ---- Interactive pane -----------------------------------------------------------------

LaunchCommand interactive_profile(const fs::path& folder, const std::optional<std::string>& effort,
                                  bool is_pilot,
                                  const WorkspaceScaffoldStep& ensure_workspace_scaffold) {
    std::optional<std::string> directive;
    if (is_pilot) {
        // The pilot writes its dispatch file under .tavrino, so the folder is prepared
        // before it starts.
        if (ensure_workspace_scaffold) ensure_workspace_scaffold(folder);
        directive = std::string(kPilotDirective);
    }
    LaunchCommand command;
    command.argv = claude::interactive_args(LaunchSettings::instance().permission_mode(),
                                            normalize_effort(effort), directive);
    command.env = terminal_environment();
    command.env.set[claude::kDisableModelWindowCheck.first] =
        claude::kDisableModelWindowCheck.second;
    command.env.remove = {claude::kChildSessionVariable, "npm_config_allow_scripts"};
    add_default_locale(command.env);
    return command;
}

// ---- Tasks ---------------------------------------------------------------------------

std::string_view provider_name(Provider provider) {
    switch (provider) {
        case Provider::aider: return "aider";
        case Provider::mock: return "mock";
        case Provider::custom: return "custom";
        case Provider::claude: break;
    }
    return "claude";
}

TaskCommand task_command(std::string_view provider_text, std::string_view prompt,
                         std::string_view model, std::string_view effort) {
    ProviderChoice choice = choose_provider(provider_text);
    TaskCommand command;
    command.provider = choice.provider;
    command.program = choice.program;
    const bool model_given = !model.empty() && model != "default";
    switch (choice.provider) {
        case Provider::claude: {
            std::optional<std::string> effort_arg;
            if (!effort.empty()) effort_arg = std::string(effort);
            command.argv = claude::task_args(prompt, task_permission_mode(choice.permission_mode),
                                             effort_arg, normalize_model(model));
            command.env.set = {
                {claude::kDisableModelWindowCheck.first, claude::kDisableModelWindowCheck.second},
                {claude::kSimpleMode.first, claude::kSimpleMode.second}};
            // Each task is a session of its own, not a child of the CLI that may have
            // started this application.
            command.env.remove = {claude::kChildSessionVariable};
            break;
        }
        case Provider::aider:
            command.argv = {choice.program, "--message", std::string(prompt)};
            if (choice.auto_approve) command.argv.emplace_back("--yes-always");
            // Committing is the task runner's job, after the quality gate.
            command.argv.emplace_back("--no-auto-commits");
            if (model_given) {
                command.argv.insert(command.argv.end(), {"--model", std::string(model)});
            }
            break;
        case Provider::custom:
            command.argv = {choice.program, "-p", std::string(prompt)};
            if (model_given) {
                command.argv.insert(command.argv.end(), {"--model", std::string(model)});
            }
            break;
        case Provider::mock:
            command.argv = {choice.program, "-p", std::string(prompt)};
            break;
    }
    return command;
}

EnvEdits task_environment() {
    EnvEdits env = terminal_environment();
    // Nobody answers a task's questions: every tool that can ask must not.
    env.set.insert({{"CI", "true"},
                    {"DEBIAN_FRONTEND", "noninteractive"},
                    {"NONINTERACTIVE", "1"},
                    {"npm_config_yes", "true"}});
    env.remove = {"npm_config_allow_scripts"};
    add_default_locale(env);
    return env;
}

// ---- Prompt texts ---------------------------------------------------------------------

std::string with_mode_suffixes(std::string_view prompt, const AgentModes& modes) {
    std::string out(prompt);
    if (modes.caveman) out += kCavemanSuffix;
    if (modes.ponytail) out += kPonytailSuffix;
    return out;
}

std::string with_mode_suffixes(std::string_view prompt) {
    return with_mode_suffixes(prompt, LaunchSettings::instance().agent_modes());
}

// The texts are the product's own words to the agent and are passed byte for byte.
const std::string_view kCavemanSuffix =
    " [MODO_CAVEMAN: Responda de forma extremamente concisa, estilo caveman inteligente. "
    "Elimine todo texto desnecessário, preâmbulos, cumprimentos e enrolação. Mantenha "
    "exatos apenas código, comandos, caminhos de arquivos e termos técnicos. Vá direto "
    "ao ponto sem floreios.]";

const std::string_view kPonytailSuffix =
    " [MODO_PONYTAIL: Aja como desenvolvedor sênior minimalista (lazy developer). O "
    "melhor código é o código nunca escrito. Aplique YAGNI com rigor absoluto: sem "
    "abstrações não solicitadas, sem interfaces para implementação única, sem código "
    "'para depois'. Use recursos nativos e stdlib antes de qualquer dependência. Menor "
    "diff funcional e mais simples vence.]";

const std::string_view kPilotDirective =
    "[DIRETRIZ DE COMANDO - PILOTO ORQUESTRADOR TAVRINO]\n"
    "Você é o PILOTO / ORQUESTRADOR do Tavrino ADE.\n"
    "Sua função principal é analisar os pedidos do usuário, planejar a execução e "
    "DELEGAR o trabalho técnico aos SQUADS de agentes especializados do Tavrino.\n"
    "NUNCA implemente, edite arquivos de código, refatore ou execute o trabalho técnico "
    "diretamente sozinho no repositório principal.\n"
    "\n"
    "Para delegar aos squads:\n"
    "1. Analise a demanda e escolha o squad mais aderente entre os squads disponíveis no "
    "Tavrino:\n"
    "   - \"Caçador de Bugs\": investigação, correção cirúrgica de bugs e validação de "
    "regressão.\n"
    "   - \"Fábrica de Aplicações\": criação de novos módulos ou aplicações (arquiteto, "
    "backend, frontend).\n"
    "   - \"Construtor de Recursos\": novas funcionalidades e features completas.\n"
    "   - \"Guardião de Segurança\": auditoria red team, correção blue team e conformidade.\n"
    "   - \"Landing Page Rápida\": páginas de conversão, design e SEO.\n"
    "   - \"App Web Fullstack\": aplicações web completas ponta a ponta.\n"
    "   - \"Acelerador de Desempenho\": profiling de gargalos e otimização.\n"
    "   - \"Desenvolvedor Fullstack\": ciclo completo de desenvolvimento de software.\n"
    "   - \"Cirurgião de Código\": refatoração profunda e integridade de código.\n"
    "   - \"Infraestrutura & Documentação\": setup de infra, CI/CD e documentação técnica.\n"
    "   - \"Esquadrão Ponta a Ponta\": desenvolvimento completo da concepção ao QA.\n"
    "   - \"Especialista em Criação de SaaS\": desenvolvimento de SaaS em 6 fases "
    "completas.\n"
    "\n"
    "2. Crie ou atualize o arquivo `.tavrino/squad_dispatch.json` na raiz do projeto com "
    "o seguinte JSON exato:\n"
    "{\n"
    "  \"squad\": \"<Nome Exato do Squad>\",\n"
    "  \"briefing\": \"<Briefing detalhado e contextualizado com os objetivos técnicos para "
    "os agentes>\",\n"
    "  \"status\": \"pending\",\n"
    "  \"timestamp\": <Data.now() ou timestamp em ms>\n"
    "}\n"
    "Você pode escrever esse arquivo com sua ferramenta de escrita de arquivo ou "
    "executando no terminal:\n"
    "node -e 'const fs=require(\"fs\");fs.mkdirSync(\".tavrino\",{recursive:true});fs.writeFi"
    "leSync(\".tavrino/squad_dispatch.json\",JSON.stringify({squad:process.argv[1],briefing"
    ":process.argv[2],status:\"pending\",timestamp:Date.now()}))' \"<Nome Exato do Squad>\" "
    "\"<Briefing>\"\n"
    "\n"
    "3. Após registrar o arquivo de despacho, informe ao usuário:\n"
    "   - Qual squad foi selecionado e por que ele é o ideal para a tarefa.\n"
    "   - O briefing técnico que foi despachado para os agentes.\n"
    "   - Que os agentes especializados do squad assumiram a execução paralela nas "
    "worktrees isoladas.";

}  // namespace tavrino::agents
