#include "commands/agents/maestro.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/event_hub.h"
#include "commands/agents/claude_cli.h"
#include "commands/agents/prompt_modes.h"
#include "commands/agents/providers.h"
#include "commands/workspace/path_guard.h"
#include "platform/process.h"
#include "platform/search_path.h"

namespace tavrino::agents {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr char kEscape = '\x1B';
// The CLI's sentence about a model name it does not know; the answer is ours to show.
constexpr std::string_view kUndescribedModelRemark = "isn't described by this version";

std::vector<std::string> maestro_argv(const LaunchSettings& settings,
                                      const MaestroRequest& request) {
    std::optional<std::string> effort;
    if (request.effort) {
        // Not checked against the effort levels: a level the CLI learns before this
        // system does still gets through.
        std::string reduced = keep_name_characters(*request.effort);
        if (!reduced.empty()) effort = std::move(reduced);
    }
    return claude::maestro_args(with_mode_suffixes(request.prompt, settings),
                                settings.permission_mode(),
                                normalize_model(keep_name_characters(request.model)), effort);
}

// How many bytes from `i` are the start of one well-formed UTF-8 sequence (all of it
// when it is complete), and in `needed` how long that sequence is. Zero when the byte at
// `i` cannot begin one. The ranges are those of well-formed UTF-8, so that overlong
// forms, surrogates and values past U+10FFFF stop at the byte that makes them so.
std::size_t well_formed_prefix(std::string_view s, std::size_t i, std::size_t& needed) {
    const auto lead = static_cast<unsigned char>(s[i]);
    needed = 1;
    if (lead < 0x80) return 1;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    std::size_t n = 1;
    for (; n < needed && i + n < s.size(); ++n) {
        const auto next = static_cast<unsigned char>(s[i + n]);
        if (next < low || next > high) break;
        low = 0x80;
        high = 0xBF;
    }
    return n;
}

void remove_every(std::string& text, std::string_view what) {
    std::size_t at = text.find(what);
    if (at == std::string::npos) return;
    std::string kept;
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(what, from)) {
        kept.append(text, from, at - from);
        from = at + what.size();
    }
    kept.append(text, from);
    text = std::move(kept);
}

// Turns the CLI's output, one read at a time, into the text the page shows. Both the
// decoding and the escape sequences carry state from one read to the next, since a read
// can end anywhere: inside a character or inside a colour sequence.
class OutputCleaner {
public:
    [[nodiscard]] std::string feed(std::string_view bytes) {
        pending_.append(bytes);
        return clean(decode(false));
    }

    // At end of output a character still waiting for its last bytes never gets them: it
    // becomes one U+FFFD, cleaned like any other text (so it vanishes inside an escape
    // sequence), rather than disappearing without trace.
    [[nodiscard]] std::string finish() { return clean(decode(true)); }

private:
    // The longest prefix of the pending bytes that can be decoded now. Each invalid
    // stretch (a byte that cannot start a character, or the well-formed start of one cut
    // short by a byte that cannot continue it) becomes a single U+FFFD and decoding goes
    // on after it; a character cut short by the end of the read waits for the next one.
    std::string decode(bool at_end) {
        std::string text;
        std::size_t i = 0;
        while (i < pending_.size()) {
            std::size_t needed = 1;
            const std::size_t n = well_formed_prefix(pending_, i, needed);
            if (n == needed) {
                text.append(pending_, i, n);
                i += n;
                continue;
            }
            if (n > 0 && i + n == pending_.size() && !at_end) break;
            text += kReplacementCharacter;
            i += std::max<std::size_t>(n, 1);
        }
        pending_.erase(0, i);
        return text;
    }

    // An escape sequence runs from ESC to the first ASCII letter, both included. That
    // covers the colour and cursor sequences the CLI writes; the text is valid UTF-8
    // here, so dropping byte by byte drops whole characters.
    std::string clean(std::string text) {
        std::string kept;
        kept.reserve(text.size());
        for (const char c : text) {
            if (c == kEscape) {
                inside_escape_ = true;
            } else if (inside_escape_) {
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) inside_escape_ = false;
            } else {
                kept.push_back(c);
            }
        }
        remove_every(kept, claude::kUnrecognizedModelMarker);
        remove_every(kept, kUndescribedModelRemark);
        return kept;
    }

    std::string pending_;
    bool inside_escape_ = false;
};

// Reads and discards the child's standard error on a thread of its own. Nothing uses
// it, but a CLI that filled the pipe would stop writing and never finish its answer.
class StderrDrain {
public:
    explicit StderrDrain(platform::Process& process)
        : process_(process), thread_([&process] {
              while (true) {
                  auto bytes = process.read_some(platform::Stream::err, 16 * 1024);
                  if (!bytes || bytes->empty()) return;
              }
          }) {}

    StderrDrain(const StderrDrain&) = delete;
    StderrDrain& operator=(const StderrDrain&) = delete;

    ~StderrDrain() {
        // Leaving before the child was waited for (a failed read, a chunk sink that threw)
        // abandons the run: the tree is killed, which also closes the pipe this thread
        // is blocked on. After a wait this does nothing.
        process_.kill_tree();
        thread_.join();
    }

private:
    platform::Process& process_;
    std::thread thread_;
};

}  // namespace

Result<std::string> run_maestro(const LaunchSettings& settings, const MaestroRequest& request,
                                const MaestroChunkSink& on_chunk) {
    auto folder = workspace::validate_workspace_path(request.folder);
    TAVRINO_TRY(folder);

    const platform::ProcessOptions options{
        .argv = maestro_argv(settings, request),
        .cwd = *folder,
        .set_env = {{"PATH", platform::augmented_search_path()},
                    {claude::kDisableModelWindowCheck.first, claude::kDisableModelWindowCheck.second}},
        .stdin_mode = platform::StdinMode::null};

    auto started = platform::Process::start(options);
    TAVRINO_TRY(started);
    platform::Process& process = *started;
    StderrDrain drain(process);

    OutputCleaner cleaner;
    std::string answer;
    auto deliver = [&](const std::string& text) {
        if (text.empty()) return;
        on_chunk(text);
        answer += text;
    };
    while (true) {
        auto bytes = process.read_some(platform::Stream::out, kMaestroReadSize);
        TAVRINO_TRY(bytes);
        if (bytes->empty()) break;
        deliver(cleaner.feed(*bytes));
    }
    deliver(cleaner.finish());
    // How it exited says nothing the answer does not: the CLI prints its errors too.
    (void)process.wait();
    return answer;
}

Result<json> handle_chat_maestro(AppContext& ctx, const Args& args) {
    const MaestroRequest request{.folder = args.get<std::string>("folder"),
                                 .prompt = args.get<std::string>("prompt"),
                                 .model = args.get<std::string>("model"),
                                 .effort = args.opt<std::string>("effort")};
    EventHub* events = ctx.events;
    auto answer = run_maestro(*ctx.launch, request, [events](std::string_view text) {
        if (events != nullptr) events->emit(events::maestro_chunk, json(std::string(text)));
    });
    TAVRINO_TRY(answer);
    return json(std::move(*answer));
}

}  // namespace tavrino::agents
