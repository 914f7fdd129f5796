// Credential redaction, as a table of inputs and the exact text stored for each.
#include <gtest/gtest.h>

#include "db/redaction.h"

namespace tavrino::db {
namespace {

const std::string M = "[REDACTED_SECRET]";

std::string tail(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string stored(std::string_view input) {
    auto redacted = redact_secrets(input);
    return redacted ? *redacted : std::string(input);
}

class Redaction : public testing::TestWithParam<Case> {};

TEST_P(Redaction, StoresTheExpectedText) { EXPECT_EQ(stored(GetParam().input), GetParam().expected); }

const std::string kJwt =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

INSTANTIATE_TEST_SUITE_P(
    Cases, Redaction,
    testing::Values(
        // Each pattern at its minimum tail, and one byte short.
        Case{"anthropic_min", "k sk-ant-" + tail(20) + " x", "k " + M + " x"},
        // One short for the Anthropic form is still a generic key ("ant-" + 19 > 20).
        Case{"anthropic_short_is_generic", "k sk-ant-" + tail(19) + " x", "k " + M + " x"},
        Case{"anthropic_short_and_generic_short", "k sk-ant-" + tail(12) + " x",
             "k sk-ant-" + tail(12) + " x"},
        Case{"generic_min", "sk-" + tail(20), M},
        Case{"generic_short", "sk-" + tail(19), "sk-" + tail(19)},
        Case{"github_classic_min", "ghp_" + tail(15), M},
        Case{"github_classic_short", "ghp_" + tail(14), "ghp_" + tail(14)},
        Case{"github_fine_grained_min", "github_pat_" + tail(20), M},
        Case{"github_fine_grained_short", "github_pat_" + tail(19), "github_pat_" + tail(19)},
        Case{"bearer_min", "Bearer eyJ" + tail(20), M},
        Case{"bearer_short_and_jwt_short", "Bearer eyJ" + tail(19), "Bearer eyJ" + tail(19)},
        Case{"supabase_publishable_min", "sb_publishable_" + tail(15), M},
        Case{"supabase_publishable_short", "sb_publishable_" + tail(14), "sb_publishable_" + tail(14)},
        Case{"supabase_secret_min", "sb_secret_" + tail(15), M},
        Case{"supabase_secret_short", "sb_secret_" + tail(14), "sb_secret_" + tail(14)},
        Case{"jwt_min", "eyJ" + tail(25), M},
        Case{"jwt_short", "eyJ" + tail(24), "eyJ" + tail(24)},
        // Minimum tails count bytes, not characters: 8 two-byte letters are 16 bytes.
        Case{"tail_in_bytes", "ghp_éééééééé", M},
        // A prefix inside a longer word is left alone, however long the word.
        Case{"after_letter", "desk-" + tail(40), "desk-" + tail(40)},
        Case{"after_digit", "9sk-" + tail(40), "9sk-" + tail(40)},
        Case{"after_underscore", "my_ghp_" + tail(40), "my_ghp_" + tail(40)},
        Case{"after_unicode_letter", "ésk-" + tail(40), "ésk-" + tail(40)},
        Case{"after_unicode_digit", "٣sk-" + tail(40), "٣sk-" + tail(40)},
        Case{"after_hyphen", "x-sk-" + tail(20), "x-" + M},
        Case{"after_equals", "KEY=sk-" + tail(20), "KEY=" + M},
        // Each stop character ends a tail and stays; '>' does not.
        Case{"stop_quote", "\"sk-" + tail(20) + "\"", "\"" + M + "\""},
        Case{"stop_ampersand", "sk-" + tail(20) + "&a=1", M + "&a=1"},
        Case{"stop_apostrophe", "'sk-" + tail(20) + "'", "'" + M + "'"},
        Case{"stop_paren", "(sk-" + tail(20) + ")", "(" + M + ")"},
        Case{"stop_comma", "sk-" + tail(20) + ",next", M + ",next"},
        Case{"stop_semicolon", "sk-" + tail(20) + ";", M + ";"},
        Case{"stop_less_than", "sk-" + tail(20) + "</k>", M + "</k>"},
        Case{"stop_question", "sk-" + tail(20) + "?x", M + "?x"},
        Case{"stop_bracket", "[sk-" + tail(20) + "]", "[" + M + "]"},
        Case{"stop_backquote", "`sk-" + tail(20) + "`", "`" + M + "`"},
        Case{"stop_brace", "{sk-" + tail(20) + "}", "{" + M + "}"},
        Case{"stop_tab_newline", "sk-" + tail(20) + "\tA\nsk-" + tail(20) + "\n",
             M + "\tA\n" + M + "\n"},
        Case{"stop_unicode_space", "sk-" + tail(20) + "\u00A0fim\u3000", M + "\u00A0fim\u3000"},
        Case{"greater_than_is_part_of_tail", "<sk-" + tail(20) + ">rest more", "<" + M + " more"},
        Case{"short_before_stop", "sk-" + tail(10) + ")" + tail(30), "sk-" + tail(10) + ")" + tail(30)},
        // Bearer header with a long JWT: one marker, not two.
        Case{"bearer_long_jwt", "Authorization: Bearer " + kJwt + "\r\n", "Authorization: " + M + "\r\n"},
        Case{"bare_jwt", "token=" + kJwt, "token=" + M},
        // Two credentials in one chunk, and multi-byte text around one.
        Case{"two_credentials", "a sk-ant-" + tail(30) + " and ghp_" + tail(36) + " end",
             "a " + M + " and " + M + " end"},
        Case{"multibyte_around", "chave «sk-" + tail(24) + "» não ção", "chave «" + M + " não ção"},
        Case{"multibyte_neighbours", "→ghp_" + tail(15) + "…", "→" + M},
        // An escape sequence or a percent-encoded character just before a prefix ends the
        // word before it, although its last byte is a letter or digit.
        Case{"after_colour", "\x1b[90msk-ant-" + tail(20) + " x", "\x1b[90m" + M + " x"},
        Case{"after_two_part_colour", "\x1b[1;37mghp_" + tail(36), "\x1b[1;37m" + M},
        Case{"after_private_mode", "\x1b[?25hsk-" + tail(20), "\x1b[?25h" + M},
        Case{"after_c1_introducer", "\xc2\x9b" "0msk-" + tail(20), "\xc2\x9b" "0m" + M},
        Case{"after_charset_escape", "\x1b(Bsk-" + tail(20), "\x1b(B" + M},
        Case{"after_cursor_escape", "\x1b" "7sk-" + tail(20), "\x1b" "7" + M},
        Case{"after_written_out_escape", "\\u001b[31msk-" + tail(20) + "\\u001b[0m",
             "\\u001b[31m" + M},
        Case{"after_hex_escape_text", "\\x1B[0mghp_" + tail(15), "\\x1B[0m" + M},
        Case{"after_octal_escape_text", "\\033[0;32msk-" + tail(20), "\\033[0;32m" + M},
        Case{"after_caret_escape", "^[[33msk-" + tail(20), "^[[33m" + M},
        Case{"after_percent_equals", "key%3Dsk-" + tail(20), "key%3D" + M},
        Case{"after_percent_lower_hex", "a%3dghp_" + tail(15) + "&b=1", "a%3d" + M + "&b=1"},
        Case{"after_percent_space", "Bearer%20eyJ" + tail(25), "Bearer%20" + M},
        Case{"after_backslash_n", "linha\\nsk-ant-" + tail(20), "linha\\n" + M},
        Case{"after_backslash_t", "\\tghp_" + tail(15), "\\t" + M},
        Case{"after_unicode_escape_text", "\\u0020sk-" + tail(20), "\\u0020" + M},
        // Look-alikes are still words.
        Case{"bracket_without_escape", "[90msk-" + tail(40), "[90msk-" + tail(40)},
        Case{"incomplete_colour", "\x1b[90sk-" + tail(40), "\x1b[90sk-" + tail(40)},
        Case{"percent_one_digit", "50%Dsk-" + tail(40), "50%Dsk-" + tail(40)},
        Case{"percent_not_hex", "%3Gsk-" + tail(40), "%3Gsk-" + tail(40)},
        Case{"backslash_then_word", "\\dsk-" + tail(40), "\\dsk-" + tail(40)},
        // Escape sequences inside a redacted key are kept after the marker, so that the
        // colour it was printed in still ends where it did.
        Case{"colour_reset_after_key", "\x1b[90msk-ant-" + tail(20) + "\x1b[0m\r\n",
             "\x1b[90m" + M + "\x1b[0m\r\n"},
        Case{"colour_change_inside_key", "sk-" + tail(10) + "\x1b[1m" + tail(10) + " x",
             M + "\x1b[1m x"},
        // A sequence cut by a stop character goes with the key.
        Case{"cut_sequence_at_tail_end", "sk-" + tail(20) + "\x1b[1;37mfim", M + ";37mfim"},
        // Text with a prefix but nothing to catch comes back unchanged.
        Case{"prefix_without_credential", "ask-me sk- eyJ ghp_ sb_", "ask-me sk- eyJ ghp_ sb_"}),
    [](const auto& info) { return std::string(info.param.name); });

// Output that arrives in pieces: what must wait for the next piece, and the guarantee that
// storing the two parts apart stores what storing them together would.
TEST(RedactionInPieces, HoldsBackWhatTheNextPieceCouldTurnIntoACredential) {
    struct Piece {
        const char* name;
        std::string text;
        std::string held;  // the end of `text` that must wait
    };
    const Piece pieces[] = {
        {"line_end", "pronto\r\n", ""},
        {"nothing_yet", "", ""},
        {"one_word", "sk-ant-api03", "sk-ant-api03"},
        {"key_begun", "chave: sk-ant-api03-AB", "sk-ant-api03-AB"},
        {"prefix_begun", "use s", "s"},
        {"after_stop_character", "x=\"sk-" + tail(5), "sk-" + tail(5)},
        {"opening_paren_is_no_stop", "f(sk-" + tail(5), "f(sk-" + tail(5)},
        {"after_unicode_space", "fim\u3000gh", "gh"},
        {"bearer_then_nothing", "Authorization: Bearer ", "Bearer "},
        {"bearer_then_jwt_begun", "Authorization: Bearer eyJhb", "Bearer eyJhb"},
        {"bearer_then_other_word", "Bearer xyz", "xyz"},
        {"inside_colour", "ok \x1b[1;37", "\x1b[1;37"},
        {"inside_colour_after_word", "ok abc\x1b[1;", "abc\x1b[1;"},
        {"inside_written_out_colour", "ok \\u001b[0;", "\\u001b[0;"},
        // Written out as "\033", the escape's own digits read like parameter bytes.
        {"inside_long_written_out_sequence", "ok \\033" + std::string(25, '=') + "?",
         "\\033" + std::string(25, '=') + "?"},
        {"after_whole_colour", "ok \x1b[1;37m done ", ""},
        // A key with a broken sequence inside leaves nothing after its marker that a
        // prefix in the next piece could be judged by.
        {"key_with_broken_sequence", "sk-" + tail(20) + "\x1b[9\xff" "0m: ", ""},
    };
    // What may come next: the rest of a key, of a JWT, of a colour, or plain text.
    const std::string continuations[] = {tail(30) + " fim\n", "J" + tail(30) + "\n",
                                         "mghp_" + tail(20) + "\n", "feyJ" + tail(30) + "\n",
                                         "\n", ""};
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name);
        const std::size_t length = redactable_length(p.text);
        ASSERT_LE(length, p.text.size());
        EXPECT_EQ(p.text.substr(length), p.held);
        for (const std::string& next : continuations) {
            const std::string whole = p.text + next;
            EXPECT_EQ(stored(p.text.substr(0, length)) + stored(whole.substr(length)), stored(whole))
                << testing::PrintToString(whole);
        }
    }
}

TEST(RedactionFastPath, TextWithoutAnyPrefixIsNotCopied) {
    EXPECT_FALSE(redact_secrets("cargo test\n  passed 42 tests in 1.2s — ótimo\n").has_value());
    EXPECT_FALSE(redact_secrets("").has_value());
    EXPECT_TRUE(redact_secrets("eyJ").has_value());
}

TEST(RedactionFastPath, InvalidBytesAreCarriedThrough) {
    const std::string input = "\xff\xfe sk-" + tail(20) + " \xc3";
    EXPECT_EQ(stored(input), "\xff\xfe " + M + " \xc3");
}

}  // namespace
}  // namespace tavrino::db
