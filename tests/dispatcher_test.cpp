// Argument decoding against a command's declared arguments, and the lock that refuses
// everyone after a holder failed inside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <stdexcept>

#include "bridge/events.h"
#include "runtime/command_table.h"
#include "runtime/dispatcher.h"
#include "runtime/page_types.h"
#include "lib/guarded.h"

namespace tavrino {
namespace {

// Fills the handler slot of the sample specs. The decoding tests pass a spec and JSON to
// decode_args and stop there, with no AppContext in hand to run a handler.
Result<json> never_called(AppContext&, const Args&) { return json(nullptr); }

// The order of the rows matters: decoding reports the first bad argument in this order. When
// `folder` and `rows` are both wrong, the error has to name `folder`. The two required arguments
// come first, and the optional ones cover the remaining types.
constexpr ArgSpec kArgs[] = {
    {"folder", ArgType::string},
    {"rows", ArgType::u16},
    {"days", ArgType::u32, Presence::optional},
    {"tokens", ArgType::int64, Presence::optional},
    {"cost", ArgType::number, Presence::optional},
    {"pilot", ArgType::boolean, Presence::optional},
};
constexpr CommandSpec kSpec{"sample", RunsOn::main, kArgs, "null", &never_called};

struct DecodeCase {
    const char* name;
    const char* args;
    const char* error_fragment;  // nullptr: decoding succeeds
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeArgs : public testing::TestWithParam<DecodeCase> {};

// One body serves both outcomes: a null error_fragment expects success, while other cases expect
// an error that contains the fragment. Matching a fragment leaves the rest of the wording free to
// change, as long as the argument is still named.
TEST_P(DecodeArgs, AcceptsOrNamesTheFirstBadArgument) {
    auto decoded = decode_args(kSpec, json::parse(GetParam().args));
    if (GetParam().error_fragment == nullptr) {
        // The streamed error() is evaluated only if the expectation fails, so a successful result
        // is not asked for an error it doesn't hold.
        EXPECT_TRUE(decoded.has_value()) << decoded.error();
    } else {
        // This has to be an ASSERT: the next check reads error(), which needs a failed result.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_NE(decoded.error().find(GetParam().error_fragment), std::string::npos)
            << decoded.error();
    }
}

// Limits are tried from both sides: 65535 fits u16 and 65536 doesn't, 4294967296 is one past the
// largest u32, and 9223372036854775808 is one past the largest int64. Types are not converted, so
// 1 is no boolean, yet a whole 3 is accepted as a number. The lambda turns the case name into the
// test name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeArgs,
    testing::Values(
        DecodeCase{"all_given", R"({"folder":"/w","rows":24,"days":7,"tokens":-5,"cost":0.5,"pilot":true})", nullptr},
        DecodeCase{"optionals_null", R"({"folder":"/w","rows":0,"days":null,"pilot":null})", nullptr},
        DecodeCase{"unknown_keys_ignored", R"({"folder":"/w","rows":1,"extra":[1,2]})", nullptr},
        DecodeCase{"u16_upper_bound", R"({"folder":"/w","rows":65535})", nullptr},
        DecodeCase{"number_accepts_integer", R"({"folder":"/w","rows":1,"cost":3})", nullptr},
        DecodeCase{"missing_first_required", R"({"rows":1})", "`folder`"},
        DecodeCase{"snake_case_is_not_camel", R"({"folder":"/w","Rows":1})", "`rows`"},
        DecodeCase{"null_required", R"({"folder":null,"rows":1})", "`folder`"},
        DecodeCase{"first_failure_wins", R"({"folder":1,"rows":"x"})", "`folder`"},
        DecodeCase{"u16_overflow", R"({"folder":"/w","rows":65536})", "`rows`"},
        DecodeCase{"u16_negative", R"({"folder":"/w","rows":-1})", "`rows`"},
        DecodeCase{"u32_fraction", R"({"folder":"/w","rows":1,"days":1.5})", "`days`"},
        DecodeCase{"u32_overflow", R"({"folder":"/w","rows":1,"days":4294967296})", "`days`"},
        DecodeCase{"int64_overflow", R"({"folder":"/w","rows":1,"tokens":9223372036854775808})", "`tokens`"},
        DecodeCase{"bool_as_number", R"({"folder":"/w","rows":1,"pilot":1})", "`pilot`"},
        DecodeCase{"args_not_object", R"([1])", "objeto"}),
    [](const auto& info) { return std::string(info.param.name); });

// A default-constructed json is null, which decodes like an object without keys, whereas the array
// in `args_not_object` is refused. The only declared argument is optional, so nothing but the null
// itself is being tried.
TEST(DecodeArgs, NullArgumentObjectMeansNoArguments) {
    static constexpr ArgSpec kOptional[] = {{"days", ArgType::u32, Presence::optional}};
    const CommandSpec row{"opt", RunsOn::main, kOptional, "null", &never_called};
    auto decoded = decode_args(row, json());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->opt<std::uint32_t>("days").has_value());
}

// A duplicate shows up as insert() returning false in `second`. The checks are EXPECTs, so one run
// lists every offending row instead of stopping at the first.
TEST(CommandTable, NamesAreUniqueAndEveryRowHasAHandler) {
    std::set<std::string_view> names;
    for (const CommandSpec& row : command_table()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(row.handler, nullptr) << row.name;
        EXPECT_FALSE(row.result_ts.empty()) << row.name;
    }
}

// Applies the rules of the command table to events: a repeated name fails the insert, and each row
// needs payload text for the page's types.
TEST(EventTable, NamesAreUniqueAndEveryRowHasAPayloadType) {
    std::set<std::string_view> names;
    for (const EventSpec& row : kEventTable) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_FALSE(row.payload_ts.empty()) << row.name;
    }
}

// The fragments include the two-space indent, the semicolon and the line end, so a change in the
// generator's layout fails here as well as a change in a type. Binary output is expected as
// Uint8Array rather than string.
TEST(PageTypes, EventMapHasOneMemberPerEvent) {
    const std::string text = events_ts();
    EXPECT_NE(text.find("export interface EventMap {\n"), std::string::npos);
    EXPECT_NE(text.find("  'task-finished': { id: string; success: boolean; reason?: string };\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  'pty-output': { id: string; data: Uint8Array };\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("export type EventName = keyof EventMap;\n"), std::string::npos);
}

// MetricsSummary is matched from its header to the closing brace, so a member added, removed,
// renamed or reordered breaks the match. For ChatMessage only the first two members are fixed, and
// later ones may change freely.
TEST(PageTypes, RecordInterfacesFollowTheMembersTypes) {
    const std::string text = records_ts();
    EXPECT_NE(text.find("export interface MetricsSummary {\n"
                        "  total_runs: number;\n"
                        "  total_cost: number;\n"
                        "  total_tokens: number;\n"
                        "  by_squad: MetricsGroup[];\n"
                        "  by_role: MetricsGroup[];\n"
                        "}\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("export interface ChatMessage {\n  id: number;\n  role: string;\n"),
              std::string::npos)
        << text;
}

// The union type is derived from the constant list, so the page has a single list of values. The
// order of the values is part of the expected text.
TEST(PageTypes, AllowedValuesBecomeListsAndUnions) {
    const std::string text = agent_options_ts();
    EXPECT_NE(text.find("export const EFFORT_LEVELS = ['low', 'medium', 'high', 'xhigh', 'max'] "
                        "as const;\nexport type EffortLevel = (typeof EFFORT_LEVELS)[number];\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("export const DEFAULT_PERMISSION_MODE: PermissionMode = "
                        "'bypassPermissions';\n"),
              std::string::npos)
        << text;
}

// The generated files are committed; the build rewrites them, so a stale copy means the
// build was not run after a declaration changed.
TEST(PageTypes, CommittedFilesAreCurrent) {
    for (const GeneratedFile& file : page_type_files()) {
        const auto path = std::filesystem::path(TAVRINO_SOURCE_DIR) / "ui/src/bridge" / file.name;
        // Binary mode keeps line ends as they are on disk; the comparison below is byte for byte.
        std::ifstream in(path, std::ios::binary);
        // Stops here because an unopened file would read as empty and be reported as a misleading
        // text difference.
        ASSERT_TRUE(in.good()) << path;
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function instead of a string.
        const std::string committed((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, file.text) << file.name;
    }
}

// Records the order in which calls for one key ran. The first call of a key dawdles, so a
// later call of the same key would overtake it if the two ran side by side.
struct OrderLog {
    // Guards `entries` alone. The counters are atomic and change outside the lock.
    std::mutex mutex;
    std::vector<std::string> entries;
    // `running` counts the handlers now inside record_order, and `most_at_once` keeps the highest
    // count reached.
    std::atomic<int> running{0}, most_at_once{0};
};
// record_order receives only the context and the arguments, so it reaches the log through this
// pointer. It must be set before the first dispatch and stay valid until both pools are joined.
OrderLog* order_log = nullptr;

Result<json> record_order(AppContext&, const Args& args) {
    const int now = ++order_log->running;
    // Raises the maximum without a lock. A failed exchange reloads `seen`, so the condition is
    // tested again with the current value: with now = 3 and seen = 1, another thread storing 4
    // makes the exchange fail, seen becomes 4, and the loop ends without lowering the maximum.
    for (int seen = order_log->most_at_once; now > seen && !order_log->most_at_once.compare_exchange_weak(seen, now);) {
    }
    const std::string input = args.get<std::string>("input");
    // The pause comes before the lock is taken, so a slow key doesn't stop other keys from writing
    // their entries. It also keeps the handler counted in `running` long enough for an overlap to
    // show.
    if (input.ends_with("#0")) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    {
        // Entries are the key followed by the input, such as "a#0", and are added after the pause.
        // The log therefore shows the order in which calls got through, not the order in which
        // they started.
        std::lock_guard lock(order_log->mutex);
        order_log->entries.push_back(args.get<std::string>("id") + input);
    }
    --order_log->running;
    return json(nullptr);
}

TEST(Dispatcher, OrderedCallsOfOneKeyRunInArrivalOrderAndKeysRunSideBySide) {
    static constexpr ArgSpec kWriteArgs[] = {{"id", ArgType::string}, {"input", ArgType::string}};
    static constexpr CommandSpec kOrdered[] = {{"ordered_write", RunsOn::ordered, kWriteArgs, "null", &record_order}};
    OrderLog log;
    order_log = &log;
    // The worker pool needs more than one thread, or calls of different keys could not overlap and
    // the last expectation would fail.
    boost::asio::thread_pool main_pool{1}, pool{4};
    AppContext context;
    Dispatcher dispatcher({}, context, boost::asio::make_strand(main_pool), pool.get_executor());
    dispatcher.add(kOrdered);
    std::atomic<int> replies{0};
    for (int i = 0; i < 5; ++i) {
        // The keys alternate, so the arrival order is a#0, b#0, c#0, a#1 and so on. Calls of one
        // key are never dispatched back to back.
        for (const std::string id : {"a", "b", "c"}) {
            dispatcher.dispatch("ordered_write", {{"id", id}, {"input", "#" + std::to_string(i)}},
                                [&](Result<json> r) {
                                    EXPECT_TRUE(r.has_value());
                                    ++replies;
                                });
        }
    }
    // Both joins must come before the results are read: they wait for the work in the pools, after
    // which `entries` can be read without its mutex. The reply callbacks also hold `replies` by
    // reference. Five rounds of three keys give 15 replies.
    pool.join();
    main_pool.join();
    ASSERT_EQ(replies, 15);
    for (const std::string id : {"a", "b", "c"}) {
        // Picks out one key's entries in logged order. Nothing is expected about how different
        // keys interleave.
        std::vector<std::string> mine;
        for (const std::string& e : log.entries) {
            if (e.starts_with(id)) mine.push_back(e);
        }
        EXPECT_EQ(mine, (std::vector<std::string>{id + "#0", id + "#1", id + "#2", id + "#3", id + "#4"}));
    }
    // The three keys hash to different lanes here, so their slow first calls overlapped.
    EXPECT_GT(log.most_at_once.load(), 1);
    order_log = nullptr;
}

TEST(Guarded, AHolderThatThrowsPoisonsTheLockForEveryoneAfter) {
    Guarded<int> value(1);
    {
        // The inner block ends the first hold normally before the lock is examined, which shows
        // that release without an exception does not poison it. In `**lock` the first star unwraps
        // the result and the second reaches the guarded int.
        auto lock = value.lock();
        ASSERT_TRUE(lock.has_value());
        **lock = 2;
    }
    EXPECT_FALSE(value.poisoned());
    // The exception leaves the block while `lock` is still alive, so the holder is destroyed
    // during unwinding. That is what separates this release from the one above.
    EXPECT_THROW(
        {
            auto lock = value.lock();
            **lock = 3;
            throw std::runtime_error("boom");
        },
        std::runtime_error);
    // Once poisoned, lock() returns an error instead of access, so the half-finished value 3
    // cannot be read through it.
    auto after = value.lock();
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tavrino
