#pragma once
// What an agent prints, turned into what its terminal pane shows: the CLI's stream-json
// events become short coloured lines, and the token usage they carry is picked out for the
// cost counters. Providers that only print usage as prose on standard error are scanned
// for it line by line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::agents {

struct TokenUsage {
    std::uint64_t tokens = 0;
    double cost = 0;  // US dollars
};

struct RenderedLine {
    // Ready to write to the pane as it is: the pane's terminal is raw, so every line ends
    // in "\r\n".
    std::optional<std::string> text;
    std::optional<TokenUsage> usage;
};

// One line of the agent CLI's stream-json standard output (without its line feed).
[[nodiscard]] RenderedLine render_stream_line(std::string_view line);

// One line of an agent's standard error, for providers that print usage as text.
[[nodiscard]] std::optional<TokenUsage> scan_usage_line(std::string_view line);

}  // namespace tavrino::agents
