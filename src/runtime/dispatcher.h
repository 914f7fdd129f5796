#pragma once
// Maps a command name to its row, decodes the arguments against the row, runs the
// handler where the row says, and hands back one JSON value or one error text.
#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include "bridge/command.h"

namespace tavrino {

// Decodes `args` (an object, or null for none) against `row`. The first missing or
// mistyped required argument fails the call; unknown keys are ignored. `page` is the
// sending page's id, "" when there is none.
[[nodiscard]] Result<Args> decode_args(const CommandSpec& row, const json& args,
                                       std::string page = {});

class Dispatcher {
public:
    using Reply = std::function<void(Result<json>)>;

    // `main` must serialise what is posted to it in posting order (a strand);
    // `async` runs work concurrently.
    Dispatcher(std::span<const CommandSpec> table, AppContext& context,
               boost::asio::any_io_executor main, boost::asio::any_io_executor async);

    // Adds rows after the built-in table (used to exercise the dispatcher itself).
    void add(std::span<const CommandSpec> rows);

    // Returns at once; `reply` is called exactly once, on the thread that ran the handler.
    // `page` is the sending page's id, "" when there is none.
    void dispatch(std::string_view name, const json& args, Reply reply,
                  std::string_view page = {});

    [[nodiscard]] const CommandSpec* find(std::string_view name) const;

private:
    Result<json> invoke(const CommandSpec& row, const Args& args);

    std::vector<CommandSpec> rows_;
    std::unordered_map<std::string_view, std::size_t> by_name_;
    AppContext& context_;
    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor async_;
    // Ordered calls go to the lane their first argument hashes to: the same key always
    // lands on the same lane, and a lane runs its work one at a time, first posted first.
    std::array<boost::asio::strand<boost::asio::any_io_executor>, 16> lanes_;
};

}  // namespace tavrino
