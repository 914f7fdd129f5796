/*
 * Holds the permission mode, the effort and the agent modes in memory, each behind its own lock,
 * and connects them to the environment, the database and the page's commands. The constructor
 * checks the environment's values and falls back to defaults; restore_launch_settings then lays
 * the saved values over them, so for mode and effort a valid saved value beats the environment,
 * which beats the default. Later changes arrive through the set handlers, whose setters update
 * memory first and the database second.
 */
#include "commands/agents/launch_settings.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "db/sqlite.h"
#include "db/stores.h"
#include "lib/unicode.h"

namespace tavrino::agents {
namespace {

// The comparison is by content and case-sensitive, so callers trim or lower-case first where they
// want to be lenient. N is deduced from the array, so a longer list needs no change here.
template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), value) != std::end(names);
}

// An invalid value counts the same as an unset one: " plan " gives "plan", while "Plan" gives the
// default.
std::string initial_permission_mode(const std::optional<std::string>& from_environment) {
    if (from_environment) {
        const std::string_view trimmed = trim_white_space(*from_environment);
        if (is_one_of(trimmed, kPermissionModes)) return std::string(trimmed);
    }
    return kDefaultPermissionMode;
}

// Letter case is not folded here, unlike in set_effort: "HIGH" from the environment ends as the
// default, while the same text given to the setter is stored as "high".
std::string initial_effort(const std::optional<std::string>& from_environment) {
    if (from_environment) {
        const std::string_view trimmed = trim_white_space(*from_environment);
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

// restore_launch_settings compares the saved text with "true", so the two spellings must change
// together.
const char* flag_text(bool on) { return on ? "true" : "false"; }

}  // namespace

// The reply spells the key auto_graphify, while the set command reads its argument as
// autoGraphify.
json agent_modes_json(const AgentModes& modes) {
    return {{"caveman", modes.caveman},
            {"ponytail", modes.ponytail},
            {"auto_graphify", modes.auto_graphify}};
}

bool is_effort_level(std::string_view text) { return is_one_of(text, kEffortLevels); }

// The settings read knobs_, not the parameter, which has been moved from by then. This relies on
// knobs_ being declared before them in the class, since members are initialised in declaration
// order.
LaunchSettings::LaunchSettings(LaunchKnobs knobs)
    : knobs_(std::move(knobs)),
      permission_mode_(initial_permission_mode(knobs_.permission_mode)),
      effort_(initial_effort(knobs_.effort)) {}

std::string LaunchSettings::permission_mode() const {
    std::shared_lock lock(permission_mode_lock_);
    // The returned copy is made before the lock is released; a reference would let a setter change
    // the string under its reader.
    return permission_mode_;
}

std::string LaunchSettings::effort() const {
    std::shared_lock lock(effort_lock_);
    return effort_;
}

// One lock covers the whole struct, so the flags returned together come from the same update.
AgentModes LaunchSettings::agent_modes() const {
    std::shared_lock lock(modes_lock_);
    return modes_;
}

Result<std::string> LaunchSettings::set_permission_mode(std::string_view mode,
                                                        db::DbState* persist_to) {
    const std::string_view trimmed = trim_white_space(mode);
    // A rejected mode returns before memory or the database is touched. Case is kept, because
    // accepted names such as dontAsk are mixed-case.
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
    // Normalising comes before the check, so " High " is accepted and "high" is what reaches
    // memory, the database and the caller.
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
        // The right side is built in full before the assignment, so it still reads the old flag:
        // with auto_graphify on, a call with (true, false, absent) gives {true, false, true}.
        modes_ = {caveman, ponytail, auto_graphify.value_or(modes_.auto_graphify)};
        // Copied under the lock, so what is saved and returned is this call's result even if
        // another setter runs straight after.
        modes = modes_;
    }
    persist(persist_to, "mode_caveman", flag_text(modes.caveman));
    persist(persist_to, "mode_ponytail", flag_text(modes.ponytail));
    persist(persist_to, "mode_auto_graphify", flag_text(modes.auto_graphify));
    return modes;
}

void restore_launch_settings(LaunchSettings& settings, db::Connection& writer) {
    // No database handle goes to the setters: the values come from there already, and
    // the caller holds the writer lock that a write would wait for.
    if (auto mode = db::get_setting(writer, "permission_mode")) {
        (void)settings.set_permission_mode(*mode, nullptr);
    }
    // A missing key skips the setter, which leaves the value the constructor chose.
    if (auto effort = db::get_setting(writer, "effort")) {
        (void)settings.set_effort(*effort, nullptr);
    }
    auto flag = [&writer](std::string_view key) { return db::get_setting(writer, key) == "true"; };
    const bool caveman = flag("mode_caveman");
    const bool ponytail = flag("mode_ponytail");
    // Passed as a definite bool, never as absent, so the saved state replaces the current flag
    // instead of keeping it.
    const bool auto_graphify = flag("mode_auto_graphify");
    (void)settings.set_agent_modes(caveman, ponytail, auto_graphify, nullptr);
}

// ---- Command handlers -----------------------------------------------------------------

Result<json> handle_get_permission_mode(AppContext& ctx, const Args&) {
    return json(ctx.launch->permission_mode());
}

Result<json> handle_set_permission_mode(AppContext& ctx, const Args& args) {
    auto stored = ctx.launch->set_permission_mode(args.get<std::string>("mode"), ctx.db);
    TAVRINO_TRY(stored);
    return json(std::move(*stored));
}

Result<json> handle_get_effort(AppContext& ctx, const Args&) { return json(ctx.launch->effort()); }

Result<json> handle_set_effort(AppContext& ctx, const Args& args) {
    auto stored = ctx.launch->set_effort(args.get<std::string>("effort"), ctx.db);
    TAVRINO_TRY(stored);
    return json(std::move(*stored));
}

Result<json> handle_get_agent_modes(AppContext& ctx, const Args&) {
    return agent_modes_json(ctx.launch->agent_modes());
}

// The reply is built from the resulting flags, so it shows the kept auto_graphify when the page
// left that argument out.
Result<json> handle_set_agent_modes(AppContext& ctx, const Args& args) {
    return agent_modes_json(ctx.launch->set_agent_modes(args.get<bool>("caveman"),
                                                        args.get<bool>("ponytail"),
                                                        args.opt<bool>("autoGraphify"), ctx.db));
}

}  // namespace tavrino::agents
