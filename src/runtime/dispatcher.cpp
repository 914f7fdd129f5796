/*
 * Turns a named call with JSON arguments into one handler run and one reply. dispatch looks up the
 * row, reduces the arguments to those the row declares, then posts the work to the main executor,
 * the async one or one of the ordered lanes built on top of it. An unknown name is answered on the
 * caller's thread before dispatch returns, while a decoding failure is answered from the async
 * executor. Posted work holds `this` and a pointer into rows_, so the dispatcher must outlive it
 * and no rows may be added while it is pending.
 */
#include "runtime/dispatcher.h"

#include <exception>
#include <limits>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>

namespace tavrino {
namespace {

std::string_view type_name(ArgType type) {
    switch (type) {
        case ArgType::string: return "texto";
        case ArgType::boolean: return "booleano";
        case ArgType::u16: return "inteiro sem sinal de 16 bits";
        case ArgType::u32: return "inteiro sem sinal de 32 bits";
        case ArgType::int64: return "inteiro de 64 bits";
        case ArgType::uint64: return "inteiro sem sinal de 64 bits";
        case ArgType::number: return "número";
    }
    return "?";
}

// JSON integers may be held as signed or unsigned, so both forms are tried. For u16, 65535 passes
// and 70000 fails; a float such as 5.0 fails even though it is whole.
bool unsigned_fits(const json& value, std::uint64_t max) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= max;
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and
        // pass as a uint64.
        return v >= 0 && static_cast<std::uint64_t>(v) <= max;
    }
    return false;
}

bool matches(const json& value, ArgType type) {
    switch (type) {
        case ArgType::string: return value.is_string();
        case ArgType::boolean: return value.is_boolean();
        case ArgType::u16: return unsigned_fits(value, std::numeric_limits<std::uint16_t>::max());
        case ArgType::u32: return unsigned_fits(value, std::numeric_limits<std::uint32_t>::max());
        case ArgType::uint64: return unsigned_fits(value, std::numeric_limits<std::uint64_t>::max());
        case ArgType::int64:
            // is_number_integer is true for unsigned values too, so those are also held to the
            // signed maximum: 9223372036854775808 is refused.
            return value.is_number_integer() &&
                   (!value.is_number_unsigned() ||
                    value.get<std::uint64_t>() <=
                        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        case ArgType::number: return value.is_number();
    }
    return false;
}

std::string arg_error(const CommandSpec& row, const ArgSpec& arg, std::string_view what) {
    std::string out = "argumento inválido `";
    out += arg.key;
    out += "` do comando `";
    out += row.name;
    out += "`: ";
    out += what;
    return out;
}

}  // namespace

Result<Args> decode_args(const CommandSpec& row, const json& args, std::string page) {
    static const json kEmpty = json::object();
    const json& object = args.is_null() ? kEmpty : args;
    if (!object.is_object()) {
        return fail("argumentos do comando `" + std::string(row.name) +
                    "` devem ser um objeto JSON");
    }
    json decoded = json::object();
    for (const ArgSpec& arg : row.args) {
        auto it = object.find(std::string(arg.key));
        if (it == object.end() || it->is_null()) {
            // Null counts as absent, and the key is left out, so a handler cannot tell the two
            // apart.
            if (arg.presence == Presence::optional) continue;
            return fail(arg_error(row, arg, "obrigatório e ausente"));
        }
        if (!matches(*it, arg.type)) {
            return fail(arg_error(row, arg, "esperado " + std::string(type_name(arg.type))));
        }
        decoded[std::string(arg.key)] = *it;
    }
    return Args(std::move(decoded), std::move(page));
}

namespace {

template <std::size_t... I>
auto make_lanes(const boost::asio::any_io_executor& pool, std::index_sequence<I...>) {
    // Each index is discarded and serves only to repeat make_strand, giving that many independent
    // strands over the same pool.
    return std::array{((void)I, boost::asio::make_strand(pool))...};
}

}  // namespace

// lanes_ is built from async_, so async_ must stay declared before it in the class.
Dispatcher::Dispatcher(std::span<const CommandSpec> table, AppContext& context,
                       boost::asio::any_io_executor main, boost::asio::any_io_executor async)
    : context_(context),
      main_(std::move(main)),
      async_(std::move(async)),
      lanes_(make_lanes(async_, std::make_index_sequence<std::tuple_size_v<decltype(lanes_)>>{})) {
    add(table);
}

void Dispatcher::add(std::span<const CommandSpec> rows) {
    for (const CommandSpec& row : rows) {
        // The index is taken before the push. A repeated name points to the newer row. The key
        // views the caller's text, which must outlive the dispatcher.
        by_name_[row.name] = rows_.size();
        rows_.push_back(row);
    }
}

// The pointer holds only until add next grows rows_.
const CommandSpec* Dispatcher::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &rows_[it->second];
}

Result<json> Dispatcher::invoke(const CommandSpec& row, const Args& args) {
    // A throwing handler must not take the bridge down; its text becomes the reply.
    try {
        return row.handler(context_, args);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("erro interno no comando `" + std::string(row.name) + "`");
    }
}

void Dispatcher::dispatch(std::string_view name, const json& args, Reply reply,
                          std::string_view page) {
    const CommandSpec* row = find(name);
    if (row == nullptr) {
        reply(fail("comando desconhecido: `" + std::string(name) + "`"));
        return;
    }
    // Decoded here, once: only the declared arguments travel on to the handler, never a
    // copy of whatever else the frame carried.
    auto decoded = decode_args(*row, args, std::string(page));
    if (!decoded) {
        boost::asio::post(async_, [reply = std::move(reply), error = std::move(decoded.error())]() {
            reply(fail(error));
        });
        return;
    }
    std::string key;
    // The key is read before the arguments are moved into the work below. Ordered calls without a
    // first argument share one lane.
    if (row->runs_on == RunsOn::ordered && !row->args.empty()) {
        if (auto it = decoded->raw().find(std::string(row->args.front().key));
            it != decoded->raw().end()) {
            // The dumped text keeps types apart: 7 and "7" give different keys.
            key = it->dump();
        }
    }
    auto work = [this, row, args = std::move(*decoded), reply = std::move(reply)]() {
        reply(invoke(*row, args));
    };
    switch (row->runs_on) {
        case RunsOn::main:
            boost::asio::post(main_, std::move(work));
            return;
        case RunsOn::async:
            boost::asio::post(async_, std::move(work));
            return;
        case RunsOn::ordered:
            // The command name is not part of the key, so different ordered commands on the same
            // first value also run in posting order. A hash of 35 picks lane 3 of 16; unrelated
            // keys may share a lane and wait for each other.
            boost::asio::post(lanes_[std::hash<std::string>{}(key) % lanes_.size()], std::move(work));
            return;
    }
}

}  // namespace tavrino
