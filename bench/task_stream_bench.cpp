// An agent task's output end to end: the agent CLI replays a recorded stream-json transcript
// of about 50 MB, and the back end reads it, renders it, meters it, stores it and sends it
// to a bridge client. Measured from the spawn_task call to the task-finished event, as the
// page would see it, against nlohmann::json parsing the same lines alone in this process,
// which is the least any renderer of these lines has to do. Then four such tasks at once,
// with each task's text checked to arrive in the order the agent printed it.
//
//   tavrino_task_stream_bench [path/to/tavrino] [transcript MB] [rounds]
//
// Each round parses the transcript alone, runs one task, parses it alone again and runs
// four tasks, so the yardstick is measured as often as the two figures it is compared with
// and a change in the machine's load falls on all of them alike. Figures are medians over
// the rounds with their range. The transcript is generated here, always the same for the
// same size, and kept in the temporary folder so that later runs skip building it. MB are
// 2^20 bytes. Judges only correctness (every task succeeded, its log was stored, its text
// arrived whole and in order), and exits 1 when that fails.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "agent_text.h"
#include "stats.h"
#include "support/temp_dir.h"

// Drives a running back end with a fake agent and compares its throughput with bare JSON parsing.
// main gets the transcript from the cache or from TranscriptWriter, installs a script that prints
// it, then starts one Server and connects one Bridge, which both serve all rounds. run_tasks sends
// the spawn commands and lets Bridge::consume read frames until the tasks finish, adding each
// output frame to its task's TaskTally, where a SequenceCheck follows the marks written by
// delta_text. The resulting Phase goes to check for correctness and later to report for the
// figures. Tasks are told apart by id alone, so each id carries its round number.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

#ifdef TAVRINO_BIN_DEFAULT
constexpr const char* kDefaultBin = TAVRINO_BIN_DEFAULT;
#else
// Relative to the working directory, so without an argument the benchmark has to be started from
// the folder that holds build.
constexpr const char* kDefaultBin = "build/tavrino";
#endif

constexpr std::size_t kDefaultMegabytes = 50;
constexpr std::size_t kDefaultRounds = 5;
constexpr double kMiB = 1024.0 * 1024.0;
// Bump when the transcript's shape changes, so that no run measures a stale cached file.
constexpr std::string_view kTranscriptVersion = "v1";
// The variable the fake agent reads the transcript's path from.
constexpr const char* kTranscriptVariable = "TAVRINO_BENCH_TRANSCRIPT";
// Given to the back end in its environment and sent by Bridge as the bearer token; both sides have
// to use this one constant.
constexpr std::string_view kSecret = "task-stream-bench-0123456789abcdef0123456789abcdef";
// A back end that goes this long without sending anything has hung; the read then fails
// rather than the benchmark waiting for ever.
constexpr int kIdleSeconds = 120;
// main names the tasks by letters counted from 'a', so up to 26 of them get a letter of their own.
constexpr int kFourTasks = 4;

// Every text delta of the transcript starts with this mark and its line's sequence number,
// so that the client can tell whether a task's text arrived whole and in order.
constexpr std::string_view kSeqOpen = "<seq ";
constexpr char kSeqClose = '>';
// A fixed width shared by both ends: delta_text pads to it, and SequenceCheck accepts a mark only
// with exactly this many digits. It leaves room for 100 million deltas.
constexpr int kSeqDigits = 8;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Has to follow the failing call directly, before anything else can change errno.
[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// ---- The transcript ----------------------------------------------------------------------

// One long session of the agent CLI in stream-json with partial messages: each turn streams
// a text block as many small deltas (the bulk of the lines), sometimes a thinking block
// first, then one tool call, its usage, the running-tool status and the tool's result. The
// session ends with the result line carrying the totals.
class TranscriptWriter {
public:
    // Words and structure come from two generators with different seeds, both derived from the one
    // given, so the same seed repeats both.
    explicit TranscriptWriter(std::uint64_t seed)
        : text_(seed), rng_(seed * 0x9E3779B97F4A7C15ull + 1), session_(uuid()) {}

    // Turns are added whole, so the text passes `target` by part of a turn and the result line;
    // the extra 1 MiB reserved is room for that.
    std::string build(std::size_t target) {
        std::string out;
        out.reserve(target + (1u << 20));
        emit(out, init_line());
        while (out.size() < target) turn(out);
        // Has to come last, because it reports the totals that turn and usage have added up by
        // then.
        emit(out, result_line());
        return out;
    }

private:
    // One tool use, kept as values so that the streamed pieces, the full assistant line and the
    // tool's result all describe the same call.
    struct ToolCall {
        std::string id;
        std::string name;
        ojson input;
        ojson result;  // the tool_result's content: text, or an array of text blocks
        bool error = false;
    };

    static constexpr std::string_view kModel = "claude-sonnet-4-5-20250929";
    static constexpr std::string_view kRoot = "/home/ana/projetos/loja-online/";
    static constexpr std::array<std::string_view, 12> kFiles = {
        "src/app.ts", "src/components/Button.tsx", "src/lib/parser.cpp", "src/lib/parser.h",
        "src/carrinho/checkout.py", "tests/test_pedidos.py", "src/main.rs",
        "src/server/routes.go", "include/loja/estoque.hpp", "package.json",
        "src/utils/formatar_preco.ts", "migrations/0003_adiciona_cupom.sql"};
    static constexpr std::array<std::string_view, 8> kCommands = {
        "npm test -- --runInBand", "ninja -C build", "pytest -q tests/test_pedidos.py",
        "cargo test --quiet", "go test ./...", "npm run lint", "ctest --test-dir build -j4",
        "python -m mypy src/carrinho"};
    // The two descriptions with accents bring two-byte UTF-8 characters into a tool's input, which
    // turn must then cut without splitting them.
    static constexpr std::array<std::string_view, 8> kDescriptions = {
        "Run the test suite", "Build the project", "Run the order tests",
        "Run the Rust tests", "Run the Go tests", "Lint the sources",
        "Executa os testes de integração", "Verifica os tipos do módulo de carrinho"};
    static constexpr std::array<std::string_view, 6> kPatterns = {
        "formatarPreco", "calcula_total", "TODO|FIXME", "class \\w+Handler", "import .* from 'react'",
        "cupom_desconto"};

    // Takes a plain remainder instead of a standard distribution, whose results may differ between
    // libraries, while the sequence of mt19937_64 is fixed by the standard. `n` must not be 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // Both ends are included: between(2, 12) is 2 + below(11), so 2 to 12. `lo` must not exceed
    // `hi`.
    std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }

    // Identifiers in the CLI's base62 shape. 'y' is left out so that no identifier can
    // spell the start of a JWT, which would send the stored log down the redactor's slow
    // path for no reason a real session would have.
    std::string token(std::size_t n) {
        static constexpr std::string_view kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxz0123456789";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += kAlphabet[below(kAlphabet.size())];
        return s;
    }
    // Dashes before digits 8, 12, 16 and 20 give groups of 8, 4, 4, 4 and 12. Only the shape is
    // that of a UUID; all 32 digits are random, with no version bits set.
    std::string uuid() {
        static constexpr std::string_view kHex = "0123456789abcdef";
        std::string s;
        for (std::size_t i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
            s += kHex[below(16)];
        }
        return s;
    }
    std::string file() { return std::string(kRoot) + std::string(kFiles[below(kFiles.size())]); }
    // For text inside a delta, where the caller chooses what ends it. The line must not be empty,
    // since pop_back needs a character to remove.
    std::string text_line() {
        std::string s = text_.line();
        s.pop_back();  // its line feed
        return s;
    }
    std::string lines(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += text_.line();
        return s;
    }
    // What the Read tool returns: numbered lines, the number right-aligned before an arrow.
    std::string numbered(std::size_t n, std::size_t first) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            // With `first` 1 the ninth line starts with five spaces and a 9. Sixteen bytes hold up
            // to 15 digits and the closing null.
            std::array<char, 16> number{};
            std::snprintf(number.data(), number.size(), "%6zu", first + i);
            s += number.data();
            s += "\xe2\x86\x92";
            s += text_.line();
        }
        return s;
    }

    // dump without an indent writes no line breaks and escapes those inside strings, so each
    // object is exactly one line, which for_each_line depends on. ojson keeps the keys in the
    // order written, where plain json would sort them.
    static void emit(std::string& out, const ojson& line) {
        out += line.dump();
        out += '\n';
    }

    // Each event gets a fresh uuid, while the session id stays the same for the whole transcript.
    ojson stream_event(ojson event) {
        return ojson{{"type", "stream_event"},
                     {"event", std::move(event)},
                     {"session_id", session_},
                     {"parent_tool_use_id", nullptr},
                     {"uuid", uuid()}};
    }

    // Does two jobs: it makes the usage object and adds it to the running totals that result_line
    // reports. A call made just to look at a value would therefore change the totals. turn calls
    // it twice per message, first with 1 output token at the start, then with the real count at
    // the end.
    ojson usage(std::size_t output_tokens) {
        const std::size_t input = between(2, 12);
        const std::size_t cache_write = below(4000);
        const std::size_t cache_read = between(12000, 90000);
        input_tokens_ += input;
        cache_read_tokens_ += cache_read;
        cache_write_tokens_ += cache_write;
        output_tokens_ += output_tokens;
        return ojson{{"input_tokens", input},
                     {"cache_creation_input_tokens", cache_write},
                     {"cache_read_input_tokens", cache_read},
                     {"output_tokens", output_tokens}};
    }

    ojson init_line() {
        // In these braces a list of pairs becomes an object and a list of plain strings an array.
        // An empty array has to be spelled ojson::array(), because empty braces do not make one.
        return ojson{{"type", "system"},
                     {"subtype", "init"},
                     {"cwd", std::string(kRoot)},
                     {"session_id", session_},
                     {"tools", {"Task", "Bash", "Glob", "Grep", "Read", "Edit", "Write", "TodoWrite"}},
                     {"mcp_servers", ojson::array()},
                     {"model", kModel},
                     {"permissionMode", "bypassPermissions"},
                     {"apiKeySource", "none"},
                     {"uuid", uuid()}};
    }

    ojson result_line() {
        // The cost follows from the totals: 100,000 input and output tokens together with
        // 1,000,000 read from the cache give 0.30 + 0.30 = 0.60.
        return ojson{{"type", "result"},
                     {"subtype", "success"},
                     {"is_error", false},
                     {"duration_ms", 1843211},
                     {"duration_api_ms", 1712094},
                     {"num_turns", turns_},
                     {"result", "Pronto: o cálculo de preços foi corrigido e os testes passam."},
                     {"session_id", session_},
                     {"total_cost_usd", 0.000003 * static_cast<double>(output_tokens_ + input_tokens_) +
                                            0.0000003 * static_cast<double>(cache_read_tokens_)},
                     {"usage",
                      {{"input_tokens", input_tokens_},
                       {"cache_creation_input_tokens", cache_write_tokens_},
                       {"cache_read_input_tokens", cache_read_tokens_},
                       {"output_tokens", output_tokens_},
                       {"server_tool_use", {{"web_search_requests", 0}}},
                       {"service_tier", "standard"}}},
                     {"permission_denials", ojson::array()},
                     {"uuid", uuid()}};
    }

    std::string delta_text() {
        std::array<char, 16> number{};
        // For seq_ 42 the delta starts with "<seq 00000042> ". The counter runs on over all turns,
        // so the numbers rise by one through the whole session, starting at 0.
        std::snprintf(number.data(), number.size(), "%0*" PRIu64, kSeqDigits, seq_++);
        std::string s(kSeqOpen);
        s += number.data();
        s += kSeqClose;
        s += ' ';
        s += text_line();
        // One delta in six ends a line, one in six ends a paragraph and the other four end in a
        // space, so a rendered line often spans several deltas.
        switch (below(6)) {
            case 0: s += '\n'; break;
            case 1: s += "\n\n"; break;
            default: s += ' '; break;
        }
        return s;
    }

    // Draws the tool and builds an input and a result that fit together. Of ten equal chances
    // Write, Edit and Read have two each, Bash three and Grep one.
    ToolCall tool_call() {
        ToolCall call;
        call.id = "toolu_01" + token(22);
        switch (below(10)) {
            case 0:
            case 1: {
                const std::string path = file();
                call.name = "Write";
                call.input = {{"file_path", path}, {"content", lines(between(10, 150))}};
                call.result = "File created successfully at: " + path;
                break;
            }
            case 2:
            case 3: {
                const std::string path = file();
                // Kept in a variable because a failed edit quotes it back in its result.
                const std::string old_text = lines(between(1, 6));
                call.name = "Edit";
                call.input = {{"file_path", path},
                              {"old_string", old_text},
                              {"new_string", lines(between(1, 10))},
                              {"replace_all", false}};
                // One edit in five fails; turn then adds is_error to the result block.
                if (below(5) == 0) {
                    call.error = true;
                    call.result = "<tool_use_error>String to replace not found in file.\nString: " +
                                  old_text + "</tool_use_error>";
                } else {
                    call.result = "The file " + path +
                                  " has been updated. Here's the result of running `cat -n` on a "
                                  "snippet of the edited file:\n" +
                                  numbered(between(5, 20), between(1, 400));
                }
                break;
            }
            case 4:
            case 5:
                call.name = "Read";
                call.input = {{"file_path", file()}};
                // Up to 300 numbered lines in a single result, which makes for some long lines
                // among the many short deltas.
                call.result = numbered(between(20, 300), 1);
                break;
            case 6:
            case 7: {
                call.name = "Bash";
                // One in eight of these commands is a heredoc, which puts a command of several
                // lines into the input.
                const bool heredoc = below(8) == 0;
                std::string command = heredoc ? "cat > NOTAS.md << 'EOF'\n" + lines(between(3, 12)) + "EOF"
                                              : std::string(kCommands[below(kCommands.size())]);
                call.input = {{"command", command},
                              {"description", kDescriptions[below(kDescriptions.size())]}};
                // A quarter of the commands print nothing, a quarter fail with an exit code, and
                // the other half succeed with output.
                switch (below(4)) {
                    case 0: call.result = "(Bash completed with no output)"; break;
                    case 1:
                        call.error = true;
                        call.result = "Exit code 1\n" + lines(between(2, 30));
                        break;
                    default: call.result = lines(between(5, 60)); break;
                }
                break;
            }
            case 8:
                call.name = "Bash";
                call.input = {{"command", "git status --short"}};
                call.result = " M " + std::string(kFiles[below(kFiles.size())]);
                break;
            default: {
                call.name = "Grep";
                call.input = {{"pattern", kPatterns[below(kPatterns.size())]},
                              {"path", std::string(kRoot) + "src"},
                              {"output_mode", "files_with_matches"}};
                std::string found = "Found " + std::to_string(between(1, 8)) + " files\n";
                // `n` is drawn once, in the loop's initialiser; drawn in the condition it would
                // change on every pass.
                for (std::size_t i = 0, n = between(1, 8); i < n; ++i) found += file() + "\n";
                // Some builds hand results back as a list of text blocks.
                if (below(2) == 0) {
                    call.result = ojson::array({ojson{{"type", "text"}, {"text", found}}});
                } else {
                    call.result = found;
                }
                break;
            }
        }
        return call;
    }

    // Writes one message in a fixed order: its start, the blocks one after another, its usage and
    // stop, then the complete assistant line, the status and the tool's result. `index` numbers
    // the blocks from 0 and moves on only when a block is closed.
    void turn(std::string& out) {
        ++turns_;
        // Used in both message_start and the later assistant line, which ties the streamed message
        // to its complete form.
        const std::string message_id = "msg_01" + token(22);
        emit(out, stream_event({{"type", "message_start"},
                                {"message",
                                 {{"id", message_id},
                                  {"type", "message"},
                                  {"role", "assistant"},
                                  {"model", kModel},
                                  {"content", ojson::array()},
                                  {"stop_reason", nullptr},
                                  {"stop_sequence", nullptr},
                                  {"usage", usage(1)}}}}));
        int index = 0;
        // One turn in four opens with a thinking block. The text block then has index 1 and the
        // tool call 2, instead of 0 and 1.
        if (below(4) == 0) {
            emit(out, stream_event({{"type", "content_block_start"},
                                    {"index", index},
                                    {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}}));
            for (std::size_t i = 0, n = between(3, 12); i < n; ++i) {
                // Thinking text carries no mark, so the sequence check does not depend on whether
                // the back end shows it.
                emit(out, stream_event({{"type", "content_block_delta"},
                                        {"index", index},
                                        {"delta", {{"type", "thinking_delta"}, {"thinking", text_line() + " "}}}}));
            }
            emit(out, stream_event({{"type", "content_block_stop"}, {"index", index}}));
            ++index;
        }
        emit(out, stream_event({{"type", "content_block_start"},
                                {"index", index},
                                {"content_block", {{"type", "text"}, {"text", ""}}}}));
        // Each of the 20 to 120 deltas takes the next sequence number.
        for (std::size_t i = 0, n = between(20, 120); i < n; ++i) {
            emit(out, stream_event({{"type", "content_block_delta"},
                                    {"index", index},
                                    {"delta", {{"type", "text_delta"}, {"text", delta_text()}}}}));
        }
        emit(out, stream_event({{"type", "content_block_stop"}, {"index", index}}));
        ++index;

        ToolCall call = tool_call();
        // The block opens with an empty input; the real one follows in the pieces below.
        emit(out, stream_event({{"type", "content_block_start"},
                                {"index", index},
                                {"content_block", {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", ojson::object()}}}}));
        // The tool's input streams as pieces of its JSON text, cut on character boundaries.
        const std::string input_text = call.input.dump();
        // Cuts the input in thirds: 100 bytes end at 33, 66 and 100, the third piece taking
        // whatever is left. At least one byte is taken each time, so the loop always advances.
        for (std::size_t from = 0, piece = 0; from < input_text.size(); ++piece) {
            // A byte whose top two bits are 10 continues a UTF-8 character, so the cut then moves
            // right until it stands before a new one. Without that a piece could hold half a
            // character, and dump throws on invalid UTF-8.
            std::size_t to = piece == 2 ? input_text.size() : std::max(from + 1, input_text.size() * (piece + 1) / 3);
            while (to < input_text.size() && (static_cast<unsigned char>(input_text[to]) & 0xC0) == 0x80) ++to;
            emit(out, stream_event({{"type", "content_block_delta"},
                                    {"index", index},
                                    {"delta", {{"type", "input_json_delta"}, {"partial_json", input_text.substr(from, to - from)}}}}));
            from = to;
        }
        emit(out, stream_event({{"type", "content_block_stop"}, {"index", index}}));
        emit(out, stream_event({{"type", "message_delta"},
                                {"delta", {{"stop_reason", "tool_use"}, {"stop_sequence", nullptr}}},
                                {"usage", usage(between(40, 900))}}));
        emit(out, stream_event({{"type", "message_stop"}}));

        // Holds the tool call alone. The streamed text is not repeated here, so each mark is
        // written to the transcript once. The usage in this line is a constant and does not enter
        // the totals.
        emit(out, ojson{{"type", "assistant"},
                        {"message",
                         {{"id", message_id},
                          {"type", "message"},
                          {"role", "assistant"},
                          {"model", kModel},
                          {"content", ojson::array({ojson{{"type", "tool_use"},
                                                          {"id", call.id},
                                                          {"name", call.name},
                                                          {"input", call.input}}})},
                          {"stop_reason", nullptr},
                          {"stop_sequence", nullptr},
                          {"usage", {{"input_tokens", 3}, {"output_tokens", 1}}}}},
                        {"parent_tool_use_id", nullptr},
                        {"session_id", session_},
                        {"uuid", uuid()}});
        emit(out, ojson{{"type", "system"},
                        {"subtype", "status"},
                        {"status", "running_tool"},
                        {"session_id", session_},
                        {"uuid", uuid()}});
        // The is_error key is present only on failure; a successful result has no such key at all.
        ojson block = {{"tool_use_id", call.id}, {"type", "tool_result"}, {"content", call.result}};
        if (call.error) block["is_error"] = true;
        // ojson::array is spelled out around the single block, since bare braces round one value
        // can be taken for a copy of that value rather than a list of one.
        emit(out, ojson{{"type", "user"},
                        {"message", {{"role", "user"}, {"content", ojson::array({block})}}},
                        {"parent_tool_use_id", nullptr},
                        {"session_id", session_},
                        {"uuid", uuid()}});
    }

    // The order of these three matters: members are initialised as declared, and session_ is made
    // by uuid(), which draws from rng_.
    tavrino::bench::AgentText text_;
    std::mt19937_64 rng_;
    std::string session_;
    // Not reset between turns, since SequenceCheck expects numbers that rise over the whole
    // session.
    std::uint64_t seq_ = 0;
    std::size_t turns_ = 0;
    std::size_t input_tokens_ = 0;
    std::size_t output_tokens_ = 0;
    std::size_t cache_read_tokens_ = 0;
    std::size_t cache_write_tokens_ = 0;
};

// A file that cannot be opened gives an empty string, not an error; transcript calls this only
// after it has found a size above 0.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The transcript for `megabytes`, from the cache when an earlier run left it there.
std::string transcript(const fs::path& path, std::size_t megabytes, bool& generated) {
    generated = false;
    std::error_code ec;
    // On failure file_size returns the largest possible value, which is also above 0, so the error
    // code has to be looked at as well. An empty file counts as missing and is built again.
    if (fs::file_size(path, ec) > 0 && !ec) return read_file(path);
    generated = true;
    // The size in MB is also the seed, so transcripts of different sizes are different sessions,
    // not longer and shorter cuts of one.
    std::string text = TranscriptWriter(megabytes).build(megabytes * 1024 * 1024);
    // Written aside and renamed, so that an interrupted run leaves no half file to be
    // taken for a whole one.
    const fs::path partial = path.string() + ".partial-" + std::to_string(getpid());
    {
        // The enclosing block closes the file, and so flushes it, before the rename gives it its
        // final name.
        std::ofstream out(partial, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) throw std::runtime_error("cannot write " + partial.string());
    }
    // The partial file lies in the same folder, so the rename stays within one file system and
    // replaces the name in one step.
    fs::rename(partial, path);
    return text;
}

// Moves on by the whole part after a match, so matches do not overlap: "aa" is found twice in
// "aaaa". `part` must not be empty, or the search would not advance.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Passes each line without its line feed, as a view into `text` that is valid only as long as the
// text is. "a\nb\n" gives a and b with no empty line after them, and a last line without a feed is
// passed too.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        on_line(text.substr(0, newline));
        // npos + 1 wraps round to 0, so without this break the last line would be passed again for
        // ever.
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

// ---- CPU time ------------------------------------------------------------------------------

struct ProcessCpu {
    double own = 0;       // utime + stime: all the process's threads
    double children = 0;  // cutime + cstime: its reaped children (the agents and their shells)
};

ProcessCpu cpu_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the program's name in brackets and may itself hold spaces or brackets,
    // so counting starts behind the last closing one.
    const std::size_t paren = line.rfind(')');
    if (paren == std::string::npos) throw std::runtime_error("no /proc stat for the back end");
    std::istringstream rest(line.substr(paren + 2));
    std::string field;
    // The text now starts at field 3. Eleven reads, for fields 3 to 13, leave the stream in front
    // of utime, which is field 14.
    for (int i = 3; i < 14; ++i) rest >> field;  // state .. cmajflt
    unsigned long long utime = 0, stime = 0, cutime = 0, cstime = 0;
    rest >> utime >> stime >> cutime >> cstime;
    // The kernel counts these times in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {static_cast<double>(utime + stime) / tick, static_cast<double>(cutime + cstime) / tick};
}

// User and system time of all threads since this process began, so only the difference of two
// calls says anything about a phase.
double own_cpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---- The back end ---------------------------------------------------------------------------

// `tavrino --serve --port 0` with its own HOME (where the fake agent lives), data directory
// and secret. Stopped and reaped by the destructor whatever happens.
class Server {
public:
    // Returns only after the address line has been read, so port() is valid as soon as the object
    // exists.
    Server(const std::string& bin, const fs::path& home, const fs::path& data, const fs::path& transcript) {
        std::array<int, 2> fds{};
        if (pipe2(fds.data(), O_CLOEXEC) != 0) fail_errno("pipe2");
        out_fd_ = fds[0];

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            // The whole name before the equals sign is compared, so a variable that merely begins
            // with HOME is passed on.
            const std::string_view name = entry.substr(0, entry.find('='));
            // A task timeout or mock mode left over in the caller's shell would change
            // what is measured.
            if (name == "HOME" || name == "XDG_DATA_HOME" || name == "TAVRINO_TOKEN" ||
                name == kTranscriptVariable || name == "TAVRINO_TASK_TIMEOUT_SECS" ||
                name == "TAVRINO_MOCK_MODE") {
                continue;
            }
            env.emplace_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_DATA_HOME=" + data.string());
        env.push_back("TAVRINO_TOKEN=" + std::string(kSecret));
        env.push_back(std::string(kTranscriptVariable) + "=" + transcript.string());
        std::vector<char*> envp;
        // The pointers lead into the strings of env, which must stay unchanged until the spawn has
        // returned.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        std::string arg0 = bin, serve = "--serve", port_flag = "--port", port = "0";
        std::array<char*, 5> argv{arg0.data(), serve.data(), port_flag.data(), port.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // The copy on stdout survives the exec, while the original pipe ends, opened with
        // O_CLOEXEC, do not. stderr is not redirected, so the back end's messages appear beside
        // the benchmark's own.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const int rc = posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Given up so that a back end that dies early shows as end of file in first_line instead
        // of as silence until the deadline.
        close(fds[1]);
        if (rc != 0) {
            close(out_fd_);
            // posix_spawn returns its error instead of setting errno, and close may have changed
            // errno since.
            errno = rc;
            fail_errno("cannot start " + bin);
        }
        port_ = port_from_line(first_line());
    }
    ~Server() {
        // Stopped before the pipe is closed: a back end still printing would otherwise fail on its
        // write in the middle of shutting down.
        stop();
        close(out_fd_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::uint16_t port() const { return port_; }

    void stop() {
        if (pid_ <= 0) return;
        const pid_t pid = pid_;
        // Makes a second call do nothing, and keeps a pid that has been reaped, and may be in use
        // again, from being signalled.
        pid_ = -1;
        kill(pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // waitpid gives 0 while the process runs; its pid once reaped, or -1 on an error, ends the
        // loop.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    // Collects output until a line feed turns up and returns what stands before it. The deadline
    // is set once, so output arriving in small pieces does not extend the wait.
    std::string first_line() {
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) throw std::runtime_error("tavrino printed no address in time");
            pollfd pfd{out_fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) fail_errno("poll");
            // A time-out or an interrupted poll goes round again, where the deadline decides.
            if (ready <= 0) continue;
            std::array<char, 512> chunk{};
            const ssize_t n = read(out_fd_, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_errno("read");
            if (n == 0) throw std::runtime_error("tavrino closed its output before the address");
            text.append(chunk.data(), static_cast<std::size_t>(n));
        }
        return text.substr(0, text.find('\n'));
    }

    static std::uint16_t port_from_line(std::string_view line) {
        constexpr std::string_view kPrefix = "Tavrino ADE: http://127.0.0.1:";
        if (!line.starts_with(kPrefix)) throw std::runtime_error("unexpected first line: " + std::string(line));
        line.remove_prefix(kPrefix.size());
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), port);
        // The number has to be followed by a slash, and the end of the line is tested before that
        // character is read. A port of 0 or above 65535 is refused before the cast could cut it
        // short.
        if (ec != std::errc() || port == 0 || port > 65535 || end == line.data() + line.size() || *end != '/') {
            throw std::runtime_error("no port in the address line");
        }
        return static_cast<std::uint16_t>(port);
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::uint16_t port_ = 0;
};

// ---- The client ---------------------------------------------------------------------------

// Whether one task's sequence numbers arrive strictly increasing and complete. Frames are
// whole rendered lines, but the scanner keeps its state across them all the same, so that
// a mark split between two frames is still read.
class SequenceCheck {
public:
    // A small state machine whose matched_ counts the characters of "<seq " seen so far: 0 while
    // searching, 5 while reading digits. A frame that ends in "<se" leaves it at 3, and "q
    // 00000007>" at the start of the next frame completes the mark.
    void feed(std::string_view data) {
        std::size_t i = 0;
        while (i < data.size()) {
            if (matched_ == 0) {
                // Jumps over text without an opening bracket in one call instead of character by
                // character.
                const void* open = std::memchr(data.data() + i, kSeqOpen[0], data.size() - i);
                if (open == nullptr) return;
                i = static_cast<std::size_t>(static_cast<const char*>(open) - data.data()) + 1;
                matched_ = 1;
                value_ = 0;
                digits_ = 0;
                continue;
            }
            const char c = data[i++];
            if (matched_ < kSeqOpen.size()) {
                if (c == kSeqOpen[matched_]) {
                    ++matched_;
                } else {
                    // The character that breaks a match can begin the next one, as in "<<seq ".
                    // The bracket occurs only at the start of the opening, so no longer overlap is
                    // possible.
                    matched_ = c == kSeqOpen[0] ? 1 : 0;
                }
                continue;
            }
            // A ninth digit fails this test and drops to the lines below, which discard the mark.
            if (c >= '0' && c <= '9' && digits_ < kSeqDigits) {
                value_ = value_ * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits_;
                continue;
            }
            // Counts only a mark with exactly eight digits, so "<seq 12>" in ordinary text is
            // passed over.
            if (c == kSeqClose && digits_ == kSeqDigits) see(value_);
            matched_ = c == kSeqOpen[0] ? 1 : 0;
            value_ = 0;
            digits_ = 0;
        }
    }

    [[nodiscard]] std::size_t count() const { return count_; }
    [[nodiscard]] const std::optional<std::string>& violation() const { return violation_; }

private:
    // Checks the order alone; a gap shows in the count instead. The transcript's numbers run from
    // 0 to n - 1, so n strictly rising ones among them can only be all of them.
    void see(std::uint64_t n) {
        // The first number has nothing before it, and without the count test a leading 0 would be
        // held against the initial last_ of 0. Only the first violation is kept: 7, 9, 8 gives
        // "seq 8 after seq 9 (number 3 received)".
        if (count_ > 0 && n <= last_ && !violation_) {
            violation_ = "seq " + std::to_string(n) + " after seq " + std::to_string(last_) +
                         " (number " + std::to_string(count_ + 1) + " received)";
        }
        last_ = n;
        ++count_;
    }

    std::size_t matched_ = 0;
    std::uint64_t value_ = 0;
    int digits_ = 0;
    std::uint64_t last_ = 0;
    std::size_t count_ = 0;
    std::optional<std::string> violation_;
};

struct TaskTally {
    std::size_t output_bytes = 0;
    std::size_t frames = 0;
    std::size_t replacement_chars = 0;  // U+FFFD: bytes that were not whole characters
    SequenceCheck order;
    // Empty until the task-finished event arrives, which is not the same as false; consume uses
    // this to count each task once.
    std::optional<bool> success;
    std::string reason;
};

struct Phase {
    double seconds = 0;
    ProcessCpu server_cpu;
    double client_cpu = 0;
    std::size_t usage_events = 0;
    // Holds an entry for each task waited for, made before the commands go out. std::less<> allows
    // a lookup by string_view, so no string is built for each frame.
    std::map<std::string, TaskTally, std::less<>> tasks;
};

// A synchronous Beast client that does no more per frame than the page must: binary frames
// are split into name, id and data without a copy, and of the JSON frames only the rare ones
// that matter are parsed.
class Bridge {
public:
    explicit Bridge(std::uint16_t port) : ws_(io_) {
        ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        timeval idle{};
        idle.tv_sec = kIdleSeconds;
        setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        // Has to be set before the handshake, since it fills in the request that the handshake
        // sends.
        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::authorization, "Bearer " + std::string(kSecret));
        }));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/bridge");
        // A stored log comes back whole in one reply.
        ws_.read_message_max(std::size_t{1} << 30);
    }

    void send(const json& frame) {
        ws_.text(true);
        // The dumped text is a temporary that lives to the end of this statement, which is long
        // enough because the write is synchronous.
        ws_.write(asio::buffer(frame.dump()));
    }

    // Reads frames until every task in `phase` finished, tallying them.
    void consume(Phase& phase) {
        // Reading stops at the last task-finished event. Output that came after it would not be
        // tallied, and its marks would be reported as missing.
        std::size_t finished = 0;
        while (finished < phase.tasks.size()) {
            // read appends to the buffer, so the previous frame has to be dropped first or the two
            // would run together.
            buffer_.consume(buffer_.size());
            ws_.read(buffer_);
            // flat_buffer keeps its bytes in one piece, so a single view covers the message; the
            // view is valid only until the buffer is next changed.
            const auto* bytes = static_cast<const char*>(buffer_.cdata().data());
            const std::size_t size = buffer_.size();
            if (ws_.got_binary()) {
                tally_binary(phase, std::string_view(bytes, size));
                continue;
            }
            const std::string_view text(bytes, size);
            // Spares these events a parse by looking at the first 40 characters only, so the
            // event's name has to stand near the start of the frame to be counted.
            if (text.substr(0, 40).find("\"token-usage\"") != std::string_view::npos) {
                ++phase.usage_events;
                continue;
            }
            const json frame = json::parse(text);
            if (frame.value("event", "") == "task-finished") {
                const json& payload = frame["payload"];
                auto task = phase.tasks.find(payload.value("id", ""));
                // An unknown task or a second finish for the same one must not be counted, or the
                // loop would end with a task still running.
                if (task == phase.tasks.end() || task->second.success) continue;
                task->second.success = payload.value("success", false);
                task->second.reason = payload.value("reason", "");
                ++finished;
            } else if (frame.contains("ok") && !frame["ok"].get<bool>()) {
                // A refused command brings no finish event, so waiting for one would be in vain.
                throw std::runtime_error("command failed: " + frame.dump());
            }
        }
    }

    // One command and its reply's value; events meanwhile are dropped.
    json call(const std::string& cmd, const json& args) {
        const int id = next_id_++;
        send({{"id", id}, {"cmd", cmd}, {"args", args}});
        while (true) {
            buffer_.consume(buffer_.size());
            ws_.read(buffer_);
            if (ws_.got_binary()) continue;
            const json frame = json::parse(beast::buffers_to_string(buffer_.data()));
            // Events have no id and replies to other commands carry a different one; both are
            // skipped until this command's own reply comes.
            if (!frame.contains("id") || frame["id"] != id) continue;
            if (!frame.value("ok", false)) throw std::runtime_error(cmd + " failed: " + frame.dump());
            return frame.value("value", json());
        }
    }

    // Draws on the same counter as call, so a late reply to a spawn command cannot be taken for
    // the reply to a later call.
    int next_id() { return next_id_++; }

private:
    // The layout is one byte of name length, the name, two bytes of id length with the high byte
    // first, the id, then the data. With "task-output" (11) and "stream-1" (8), the name is at 1
    // to 11, the id's length at 12 and 13, the id at 14 to 21, and the data starts at 22.
    static void tally_binary(Phase& phase, std::string_view frame) {
        if (frame.empty()) throw std::runtime_error("empty binary frame");
        // char may be signed, and a length above 127 would then turn negative without this cast.
        const std::size_t name_length = static_cast<unsigned char>(frame[0]);
        // The 3 stands for the three length bytes; both bytes of the id's length are known to
        // exist before they are read below.
        if (frame.size() < 3 + name_length) throw std::runtime_error("short binary frame");
        const std::string_view name = frame.substr(1, name_length);
        const std::size_t id_length = (static_cast<std::size_t>(static_cast<unsigned char>(frame[1 + name_length])) << 8) |
                                      static_cast<unsigned char>(frame[2 + name_length]);
        if (frame.size() < 3 + name_length + id_length) throw std::runtime_error("short binary frame");
        if (name != "task-output") return;
        const std::string_view id = frame.substr(3 + name_length, id_length);
        const std::string_view data = frame.substr(3 + name_length + id_length);
        auto task = phase.tasks.find(id);
        // Output of a task that does not belong to this phase is ignored.
        if (task == phase.tasks.end()) return;
        TaskTally& tally = task->second;
        tally.output_bytes += data.size();
        ++tally.frames;
        tally.order.feed(data);
        if (data.find("\xef\xbf\xbd") != std::string_view::npos) {
            tally.replacement_chars += count_of(data, "\xef\xbf\xbd");
        }
    }

    // Declared before ws_, which is built on it and has to be destroyed first.
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    int next_id_ = 1;
};

// Starts one task per id at once and waits for them all to finish.
Phase run_tasks(Bridge& bridge, const Server& server, const fs::path& folder,
                const std::vector<std::string>& ids) {
    Phase phase;
    // Makes an empty tally for each id before anything is sent, since consume waits for as many
    // finishes as there are entries. The ids must differ, as equal ones would share an entry.
    for (const std::string& id : ids) phase.tasks[id];
    // Both CPU readings are taken before the clock starts, so reading /proc is not part of the
    // wall time.
    const ProcessCpu server_before = cpu_of(server.pid());
    const double client_before = own_cpu();
    const auto start = Clock::now();
    for (const std::string& id : ids) {
        // Sent without waiting for a reply, so that four tasks start close together; consume sees
        // the replies among the other frames.
        bridge.send({{"id", bridge.next_id()},
                     {"cmd", "spawn_task"},
                     {"args",
                      {{"folder", folder.string()},
                       {"prompt", "Corrija o cálculo de preços com cupom e rode os testes"},
                       {"effort", "high"},
                       {"model", ""},
                       {"taskId", id}}}});
    }
    bridge.consume(phase);
    phase.seconds = seconds_since(start);
    phase.client_cpu = own_cpu() - client_before;
    // The children's time grows only when the back end reaps an agent, so an agent reaped after
    // this reading is missing from the figure.
    const ProcessCpu server_after = cpu_of(server.pid());
    phase.server_cpu = {server_after.own - server_before.own, server_after.children - server_before.children};
    return phase;
}

// ---- Report -----------------------------------------------------------------------------------

struct Expected {
    // Both numbers are per task, as each task replays the whole transcript.
    std::size_t transcript_bytes = 0;
    std::size_t sequence_numbers = 0;
};

// A median and the range around it.
using tavrino::bench::Spread;
using tavrino::bench::spread_of;

// Whether every task of the phase succeeded and its text arrived whole and in order; says
// what went wrong when not.
bool check(const char* title, std::size_t round, const Phase& phase, const Expected& expected) {
    bool ok = true;
    // Prints the problem and lowers the flag without returning, so that all problems of a phase
    // are listed.
    auto say = [&](const std::string& what) {
        std::printf("  %s, round %zu: %s\n", title, round + 1, what.c_str());
        ok = false;
    };
    for (const auto& [id, tally] : phase.tasks) {
        if (!tally.success || !*tally.success) {
            say("task " + id + " did not succeed (reason: " + (tally.reason.empty() ? "none given" : tally.reason) + ")");
        }
        if (tally.order.violation()) say("task " + id + ": " + *tally.order.violation());
        // Together with the order test this catches lost text: the numbers may rise correctly and
        // still have gaps.
        if (tally.order.count() != expected.sequence_numbers) {
            say("task " + id + ": " + std::to_string(tally.order.count()) + " of " +
                std::to_string(expected.sequence_numbers) + " sequence numbers arrived");
        }
        if (tally.replacement_chars > 0) say("task " + id + ": " + std::to_string(tally.replacement_chars) + " replacement characters");
    }
    return ok;
}

// The figures of one kind of phase over all rounds, against the plain parse's rate.
void report(const char* title, const std::vector<Phase>& phases, const Expected& expected, const Spread& plain_rate) {
    std::vector<double> walls, rates, ratios, server_cpu, agents_cpu, client_cpu;
    // Each task reads the whole transcript, so four tasks on 50 MB count as 200 MB, which makes
    // the figures per MB comparable between the two kinds. `phases` must not be empty; main runs
    // at least one round.
    const double mb_in = static_cast<double>(expected.transcript_bytes * phases.front().tasks.size()) / kMiB;
    for (const Phase& phase : phases) {
        walls.push_back(phase.seconds);
        rates.push_back(mb_in / phase.seconds);
        // For example 2 s of CPU time over 50 MB is 40 ms per MB.
        server_cpu.push_back(1000.0 * phase.server_cpu.own / mb_in);
        agents_cpu.push_back(1000.0 * phase.server_cpu.children / mb_in);
        client_cpu.push_back(1000.0 * phase.client_cpu / mb_in);
    }
    const Spread wall = spread_of(walls), rate = spread_of(rates), server = spread_of(server_cpu),
                 agents = spread_of(agents_cpu), client = spread_of(client_cpu);
    std::size_t output = 0, frames = 0;
    for (const auto& [id, tally] : phases.front().tasks) {
        output += tally.output_bytes;
        frames += tally.frames;
    }
    std::printf("%s (%.1f MB in, %zu rounds; medians, range in brackets)\n", title, mb_in, phases.size());
    std::printf("  wall, call to task-finished %8.2f s      [%.2f-%.2f]\n", wall.median, wall.low, wall.high);
    std::printf("  transcript throughput       %8.1f MB/s   [%.1f-%.1f]\n", rate.median, rate.low, rate.high);
    // The range is the widest the measurements allow: the lowest throughput over the fastest
    // parse, up to the highest over the slowest. With 40 to 50 MB/s against 180 to 200, it runs
    // from 0.200 to 0.278.
    std::printf("  ratio to plain parse        %8.3f        (median over median; range %.3f-%.3f)\n",
                rate.median / plain_rate.median, rate.low / plain_rate.high, rate.high / plain_rate.low);
    std::printf("  back-end CPU                %8.1f ms/MB  [%.1f-%.1f]   its agents %.1f ms/MB\n", server.median,
                server.low, server.high, agents.median);
    std::printf("  client CPU                  %8.1f ms/MB  [%.1f-%.1f]\n", client.median, client.low, client.high);
    std::printf("  task-output received (round 1) %zu bytes in %zu frames; %zu token-usage events\n", output,
                frames, phases.front().usage_events);
}

}  // namespace

int main(int argc, char** argv) {
    // A back end that dies mid-run must surface as an error, not kill the benchmark.
    std::signal(SIGPIPE, SIG_IGN);

    const std::string bin = argc > 1 ? argv[1] : kDefaultBin;
    std::size_t megabytes = kDefaultMegabytes;
    if (argc > 2) {
        const std::string_view text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
        // from_chars takes no minus sign for an unsigned type, so "-5" fails as surely as "abc"; 0
        // and trailing characters are refused here too.
        if (ec != std::errc() || end != text.data() + text.size() || megabytes < 1) {
            std::cerr << "usage: " << argv[0] << " [path/to/tavrino] [transcript MB] [rounds]\n";
            return 2;
        }
    }
    std::size_t rounds = kDefaultRounds;
    if (argc > 3) {
        const std::string_view text = argv[3];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rounds);
        if (ec != std::errc() || end != text.data() + text.size() || rounds < 1) {
            std::cerr << "usage: " << argv[0] << " [path/to/tavrino] [transcript MB] [rounds]\n";
            return 2;
        }
    }
    if (access(bin.c_str(), X_OK) != 0) {
        std::cerr << "tavrino_task_stream_bench: cannot execute " << bin << '\n';
        return 2;
    }

    try {
        // Size and version are part of the name, so each size has a cached file of its own.
        const fs::path transcript_path = fs::temp_directory_path() /
                                         ("tavrino-task-stream-" + std::to_string(megabytes) + "mb-" +
                                          std::string(kTranscriptVersion) + ".jsonl");
        bool generated = false;
        const auto build_start = Clock::now();
        const std::string text = transcript(transcript_path, megabytes, generated);
        const double build_seconds = seconds_since(build_start);
        // Counted in the text itself, not by the writer, so the expectation holds for a transcript
        // from the cache as well.
        Expected expected{text.size(), count_of(text, kSeqOpen)};
        std::size_t lines = 0;
        for_each_line(text, [&](std::string_view) { ++lines; });
        std::printf("transcript %s: %.1f MB, %zu lines, %zu of them text deltas\n",
                    transcript_path.c_str(), static_cast<double>(text.size()) / kMiB, lines,
                    expected.sequence_numbers);
        if (generated) std::printf("  (generated in %.1f s, kept for later runs)\n", build_seconds);

        tavrino::test::TempDir dir;
        // Resolves symbolic links in the temporary path, so the folder named in spawn_task is the
        // real one.
        const fs::path root = fs::canonical(dir.path());
        const fs::path home = root / "home";
        const fs::path bin_dir = home / ".local" / "bin";
        const fs::path folder = root / "workspace";
        fs::create_directories(bin_dir);
        fs::create_directories(root / "data");
        fs::create_directories(folder);
        {
            // The block closes the script before any task runs it: its text has to be on file by
            // then, and Linux refuses to execute a file that is still open for writing.
            std::ofstream fake(bin_dir / "claude");
            // exec replaces the shell with cat, so the agent stays a single process. The path
            // comes from the environment and is quoted, so spaces in it do no harm.
            fake << "#!/bin/sh\n# Replays a recorded session; the arguments do not matter here.\n"
                 << "exec cat \"$" << kTranscriptVariable << "\"\n";
        }
        // A stream creates its file without permission to execute it.
        fs::permissions(bin_dir / "claude", fs::perms::owner_all);

        // The folders and the script have to exist before this. Destruction runs in reverse, so
        // the client disconnects first, then the back end stops, and dir goes last.
        Server server(bin, home, root / "data", transcript_path);
        Bridge bridge(server.port());

        // The same lines through the parser alone, one thread: the yardstick.
        std::size_t parsed_members = 0;
        auto plain_parse = [&] {
            parsed_members = 0;
            const auto parse_start = Clock::now();
            for_each_line(text, [&](std::string_view line) {
                // Adding up the sizes makes use of every parsed value, and the sum is printed at
                // the end. It is reset for each pass, so it shows the members of one pass.
                if (!line.empty()) parsed_members += json::parse(line).size();
            });
            return static_cast<double>(text.size()) / kMiB / seconds_since(parse_start);
        };

        std::vector<std::string> four_ids;
        for (int i = 0; i < kFourTasks; ++i) four_ids.push_back("stream-" + std::string(1, static_cast<char>('a' + i)));
        std::vector<double> plain_rates;
        std::vector<Phase> ones, fours;
        bool ok = true;
        for (std::size_t round = 0; round < rounds; ++round) {
            // The page cache holds the transcript already (it was just read or written), so
            // the agent's cat costs what a pipe costs.
            plain_rates.push_back(plain_parse());
            // Round 1 uses "stream-1" here and "stream-a-1" to "stream-d-1" below, so no two tasks
            // of a run share an id or a stored log.
            const std::string one_id = "stream-" + std::to_string(round + 1);
            ones.push_back(run_tasks(bridge, server, folder, {one_id}));
            // check stands to the left of &&, so it runs and prints even after an earlier phase
            // has failed.
            ok = check("one task", round, ones.back(), expected) && ok;
            plain_rates.push_back(plain_parse());
            std::vector<std::string> ids;
            for (const std::string& id : four_ids) ids.push_back(id + "-" + std::to_string(round + 1));
            fours.push_back(run_tasks(bridge, server, folder, ids));
            ok = check("four tasks at once", round, fours.back(), expected) && ok;
            ids.push_back(one_id);
            // The logs are fetched after both timed phases of the round, so their transfer is in
            // neither figure. A reply that holds no string makes get throw, which ends the
            // benchmark.
            for (const std::string& id : ids) {
                if (bridge.call("get_task_logs", {{"id", id}}).get<std::string>().empty()) {
                    std::printf("  round %zu: the task log of %s is EMPTY\n", round + 1, id.c_str());
                    ok = false;
                }
            }
        }
        // Two parses per round went in, so five rounds give ten values to set against five of each
        // kind of phase.
        const Spread plain = spread_of(plain_rates);
        std::printf("plain nlohmann::json::parse   %8.1f MB/s   [%.1f-%.1f] (%zu runs, %zu members)\n", plain.median,
                    plain.low, plain.high, plain_rates.size(), parsed_members);
        report("one task", ones, expected, plain);
        report("four tasks at once", fours, expected, plain);
        std::printf("  every task's text whole and in order, every log stored: %s\n", ok ? "yes" : "NO");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        // By now the stack has been unwound, so a server that was running has already been stopped
        // by its destructor.
        std::cerr << "tavrino_task_stream_bench: " << e.what() << '\n';
        return 1;
    }
}
