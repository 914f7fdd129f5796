// Fuzzes redact_secrets, the last thing agent output passes through before it is stored.
//
// What must hold for any input:
//   - no crash, leak or undefined behaviour (the sanitizers see to that);
//   - "nothing to redact" is only answered when no credential prefix occurs at all, since
//     the caller then stores the original bytes untouched;
//   - valid UTF-8 in gives valid UTF-8 out, or the interface would show mojibake and
//     SQLite would hold text that is not text;
//   - the output grows by at most one marker's length per marker it gained: a redaction
//     never adds anything but the marker;
//   - text cut where redactable_length says, and redacted part by part (as the task log
//     writer stores it), comes out exactly as the whole text redacted at once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "db/redaction.h"

namespace {

// Every prefix the redactor knows; if none of these occurs, there is nothing to redact.
constexpr std::string_view kPrefixes[] = {
    "sk-ant-", "sk-", "ghp_", "github_pat_", "Bearer eyJ", "sb_publishable_", "sb_secret_", "eyJ",
};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no truncation.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i <= need) return false;
        for (std::size_t k = 1; k <= need; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += need + 1;
    }
    return true;
}

std::size_t count(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(needle); pos != std::string_view::npos;
         pos = haystack.find(needle, pos + needle.size())) {
        ++n;
    }
    return n;
}

[[noreturn]] void violated(const char* what, std::string_view in, const std::string* out) {
    std::fprintf(stderr, "redact_fuzz: %s\n  input  (%zu bytes): %.*s\n", what, in.size(),
                 static_cast<int>(in.size()), in.data());
    if (out != nullptr) {
        std::fprintf(stderr, "  output (%zu bytes): %s\n", out->size(), out->c_str());
    }
    std::abort();  // libFuzzer saves the input as a crash artifact
}

std::string stored(std::string_view text) {
    std::optional<std::string> redacted = tavrino::db::redact_secrets(text);
    return redacted ? std::move(*redacted) : std::string(text);
}

void check_cut(std::string_view in) {
    const std::size_t length = tavrino::db::redactable_length(in);
    if (length > in.size()) violated("cut past the end of the text", in, nullptr);
    const std::string apart = stored(in.substr(0, length)) + stored(in.substr(length));
    const std::string whole = stored(in);
    if (apart != whole) {
        violated("redacting the two parts apart differs from the whole", in, &apart);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    check_cut(in);
    const std::optional<std::string> out = tavrino::db::redact_secrets(in);

    if (!out) {
        for (std::string_view prefix : kPrefixes) {
            if (in.find(prefix) != std::string_view::npos) {
                violated("nothing redacted although a credential prefix occurs", in, nullptr);
            }
        }
        return 0;
    }

    if (valid_utf8(in) && !valid_utf8(*out)) {
        violated("valid UTF-8 in, invalid UTF-8 out", in, &*out);
    }

    // Markers already in the input may be cut by a redaction, so the allowance is the net
    // gain, which can be negative.
    const auto gained = static_cast<long long>(count(*out, tavrino::db::kRedactedMarker)) -
                        static_cast<long long>(count(in, tavrino::db::kRedactedMarker));
    const auto allowed = static_cast<long long>(in.size()) +
                         static_cast<long long>(tavrino::db::kRedactedMarker.size()) * gained;
    if (static_cast<long long>(out->size()) > allowed) {
        violated("output longer than the input plus the markers it gained", in, &*out);
    }
    return 0;
}
