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

// For text that arrives in pieces (an agent's output): how much of `text` can be redacted
// now, the rest being held back until more text or its end arrives, because it could
// still be a credential, or its prefix, that the next piece completes. The cut falls right
// after a stop character, never inside an escape sequence nor between "Bearer " and what
// follows it, so redacting the two parts one by one stores exactly what redacting them
// together would. 0 when there is no such place (one long word).
[[nodiscard]] std::size_t redactable_length(std::string_view text);

}  // namespace tavrino::db
