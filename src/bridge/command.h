#pragma once
// What a command is: its name, its arguments (camelCase keys as the page sends them),
// the TypeScript shape of its result, where it runs, and its handler. The command table
// is a list of these rows; the dispatcher and the page's typed `invoke` both come from it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/json_text.h"
#include "lib/result.h"

namespace tavrino {

namespace db {
struct DbState;
}
namespace agents {
struct PaneRegistry;
struct TaskRegistry;
}
namespace git {
struct RepoLocks;
}
namespace agents {
class LaunchSettings;
}
namespace preview {
class DevServerManager;
}
class EventHub;

enum class ArgType { string, boolean, u16, u32, int64, uint64, number };
enum class Presence { required, optional };
// main: one at a time, in arrival order. async: concurrently, replies in completion order.
// ordered: concurrently, except that calls naming the same first argument (a terminal's id)
// run one after another in arrival order, so keystrokes cannot overtake each other.
enum class RunsOn { main, async, ordered };

struct ArgSpec {
    std::string_view key;
    ArgType type;
    Presence presence = Presence::required;
};

// The managed state every handler reaches. Members are filled in at start-up, before the
// first command can arrive, and live until the process ends.
struct AppContext {
    db::DbState* db = nullptr;
    EventHub* events = nullptr;
    agents::PaneRegistry* panes = nullptr;
    agents::TaskRegistry* tasks = nullptr;
    // One lock per repository, for the git operations that must not interleave there.
    git::RepoLocks* repo_locks = nullptr;
    preview::DevServerManager* preview = nullptr;
    // Permission mode, effort, agent modes and the launch knobs every agent start reads.
    agents::LaunchSettings* launch = nullptr;
};

// Decoded arguments. Only declared keys are present; an optional argument that was
// missing or null is absent. Accessors assume the declared type, which decoding checked.
class Args {
public:
    Args() = default;
    explicit Args(json values, std::string page = {})
        : values_(std::move(values)), page_(std::move(page)) {}

    template <typename T>
    [[nodiscard]] T get(std::string_view key) const {
        return values_.at(std::string(key)).get<T>();
    }

    template <typename T>
    [[nodiscard]] std::optional<T> opt(std::string_view key) const {
        auto it = values_.find(std::string(key));
        if (it == values_.end()) return std::nullopt;
        return it->get<T>();
    }

    [[nodiscard]] const json& raw() const { return values_; }

    // The page that sent the command ("" when it named none): what it starts is its own.
    [[nodiscard]] const std::string& page() const { return page_; }

private:
    json values_ = json::object();
    std::string page_;
};

using Handler = Result<json> (*)(AppContext&, const Args&);

struct CommandSpec {
    std::string_view name;
    RunsOn runs_on;
    std::span<const ArgSpec> args;
    // TypeScript type of the success value, as the page sees it.
    std::string_view result_ts;
    Handler handler;
};

}  // namespace tavrino
