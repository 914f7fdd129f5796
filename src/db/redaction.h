#pragma once
// Credential redaction for stored agent output. Agents print what they see, and what
// they see includes API keys and tokens; none of that may reach the log table.
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::db {

inline constexpr std::string_view kRedactedMarker = "[REDACTED_SECRET]";

// The text with every recognised credential replaced by one marker, or nothing when the
// text holds no credential prefix at all (the common case: the caller stores its own
// bytes without a copy). Valid UTF-8 in gives valid UTF-8 out; invalid bytes are carried
// through untouched.
[[nodiscard]] std::optional<std::string> redact_secrets(std::string_view text);

}  // namespace tavrino::db
