#pragma once
// Deterministic stand-in for what agents print into a terminal: source lines, compiler and
// test output, paths, JSON events from the agent protocol, git output, colour escapes and
// Portuguese prose with accents. The benchmarks that feed the log table use it so their
// figures come from text shaped like the real thing, and from the same text on every run.
//
// The vocabulary avoids every credential prefix the redactor looks for (and the cheap
// needles inside them, such as the "sk-" in "task-"), so that clean text really is clean;
// credentials are added only through credential().

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace tavrino::bench {

class AgentText {
public:
    explicit AgentText(std::uint64_t seed) : rng_(seed) {}

    // One line, newline included.
    std::string line() {
        std::string s;
        switch (below(12)) {
            case 0: case 1: code_line(s); break;
            case 2: compiler_line(s); break;
            case 3: test_line(s); break;
            case 4: path_line(s); break;
            case 5: json_line(s); break;
            case 6: git_line(s); break;
            case 7: case 8: prose_line(s); break;
            case 9: coloured_line(s); break;
            case 10: number_line(s); break;
            default: s += pick(kShellLines); break;
        }
        s += '\n';
        return s;
    }

    // Exactly `size` bytes of lines, cut at a character boundary and padded with spaces, so
    // that every chunk is valid UTF-8 of the same length.
    std::string chunk(std::size_t size) {
        std::string s;
        s.reserve(size + 256);
        while (s.size() < size) s += line();
        cut(s, size);
        return s;
    }

    // `size` bytes as chunk() gives, with one credential line of kind `kind % kKinds`
    // placed among its first lines (never where the cut could split it).
    std::string chunk_with_credential(std::size_t size, std::size_t kind) {
        std::string s;
        s.reserve(size + 256);
        const std::size_t before = below(12);
        for (std::size_t i = 0; i < before; ++i) s += line();
        s += credential(kind);
        while (s.size() < size) s += line();
        cut(s, size);
        return s;
    }

    static constexpr std::size_t kKinds = 8;

    // A line carrying one made-up credential in a vendor's published shape, one kind per
    // prefix the redactor knows.
    std::string credential(std::size_t kind) {
        std::string s;
        switch (kind % kKinds) {
            case 0: s = "export ANTHROPIC_API_KEY=sk-ant-api03-" + token(93) + "AA"; break;
            case 1: s = "OPENAI_API_KEY=sk-proj-" + token(48) + " (loaded from .env)"; break;
            case 2: s = "remote: using token ghp_" + token(36) + " for https://github.com"; break;
            case 3: s = "  \"token\": \"github_pat_" + token(22) + "_" + token(59) + "\","; break;
            case 4: s = "> Authorization: Bearer " + jwt(); break;
            case 5: s = "SUPABASE_ANON_KEY=sb_publishable_" + token(32); break;
            case 6: s = "supabase: service key sb_secret_" + token(32) + " accepted"; break;
            default: s = "session cookie: auth=" + jwt() + "; Path=/; HttpOnly"; break;
        }
        s += '\n';
        return s;
    }

private:
    static constexpr std::array<std::string_view, 24> kIdents = {
        "total", "items", "cart", "user", "order", "config", "parser", "buffer", "result",
        "payload", "request", "response", "session", "cliente", "pedido", "produto", "carrinho",
        "index", "count", "path", "entry", "value", "width", "handler"};
    static constexpr std::array<std::string_view, 12> kFiles = {
        "src/app.ts", "src/components/Button.tsx", "src/lib/parser.cpp", "src/lib/parser.h",
        "src/carrinho/checkout.py", "tests/test_pedidos.py", "src/main.rs", "src/server/routes.go",
        "include/loja/estoque.hpp", "package.json", "src/utils/formatar_preco.ts",
        "migrations/0003_adiciona_cupom.sql"};
    static constexpr std::array<std::string_view, 8> kCode = {
        "    const auto {0} = compute_{1}({0}, 42);",
        "  if ({0}.length === 0) return null;",
        "def calcula_{0}({1}: list[int]) -> int:",
        "        for (std::size_t i = 0; i < {0}.size(); ++i) {1} += {0}[i];",
        "    let {0} = {1}.iter().map(|x| x * 2).collect::<Vec<_>>();",
        "export function format{0}({1}: number): string {",
        "    return fmt.Errorf(\"{0}: %w\", err)",
        "    }"};
    static constexpr std::array<std::string_view, 6> kWarnings = {
        "warning: unused variable '{0}' [-Wunused-variable]",
        "error: no member named '{0}' in 'Loja::{1}'",
        "error TS2339: Property '{0}' does not exist on type '{1}'.",
        "warning: comparison of integer expressions of different signedness [-Wsign-compare]",
        "error[E0382]: borrow of moved value: `{0}`",
        "note: in instantiation of function template specialization 'std::vector<{1}>::push_back'"};
    static constexpr std::array<std::string_view, 6> kTests = {
        "[ RUN      ] ParserTest.Handles{0}",
        "[       OK ] ParserTest.Handles{0} ({n} ms)",
        "PASS src/components/{0}.test.tsx ({n} ms)",
        "  \xe2\x9c\x93 renders the {0} label ({n} ms)",
        "tests/test_pedidos.py::test_{0}_{1} PASSED",
        "FAIL tests/test_{0}.py::test_{1} - AssertionError: assert {n} == 0"};
    static constexpr std::array<std::string_view, 6> kJson = {
        "{\"type\":\"tool_use\",\"name\":\"read_file\",\"input\":{\"path\":\"{f}\"}}",
        "{\"type\":\"text\",\"text\":\"Vou ler {f} para entender a fun\xc3\xa7\xc3\xa3o {0}.\"}",
        "{\"event\":\"progress\",\"step\":{n},\"of\":{n},\"file\":\"{f}\"}",
        "{\"type\":\"tool_result\",\"is_error\":false,\"content\":\"{n} lines\"}",
        "{\"usage\":{\"input_tokens\":{n},\"output_tokens\":{n}},\"stop_reason\":\"end_turn\"}",
        "{\"name\":\"{0}\",\"version\":\"1.{n}.0\",\"private\":true}"};
    static constexpr std::array<std::string_view, 10> kProse = {
        "A fun\xc3\xa7\xc3\xa3o {0} devolve o n\xc3\xbamero de itens no {1}; n\xc3\xa3o altera o estado.",
        "Atualizei a configura\xc3\xa7\xc3\xa3o e executei os testes \xe2\x80\x94 todos passaram.",
        "O m\xc3\xb3" "dulo de pre\xc3\xa7os ainda usa v\xc3\xadrgulas; vou corrigir a convers\xc3\xa3o.",
        "Pr\xc3\xb3ximo passo: rever a valida\xc3\xa7\xc3\xa3o do {0} antes de gravar o {1}.",
        "Encontrei {n} ocorr\xc3\xaancias de {0} em {f}.",
        "I changed {f} so that {0} is validated before the {1} is saved.",
        "Running the full suite now; this usually takes about {n} seconds.",
        "Rela\xc3\xa7\xc3\xa3o entre {0} e {1} est\xc3\xa1 correta ap\xc3\xb3s a migra\xc3\xa7\xc3\xa3o.",
        "N\xc3\xa3o h\xc3\xa1 mais avisos do compilador em {f}.",
        "Ol\xc3\xa1! Posso ajudar com a cobran\xc3\xa7" "a, o estoque ou a expedi\xc3\xa7\xc3\xa3o."};
    static constexpr std::array<std::string_view, 10> kShellLines = {
        "$ npm run build",
        "$ cargo test --quiet",
        "$ pytest -q",
        "$ ninja -C build",
        "added 312 packages, and audited 313 packages in 4s",
        "found 0 vulnerabilities",
        "Finished `dev` profile [unoptimized + debuginfo] target(s) in 2.31s",
        "ninja: no work to do.",
        "Ran 48 tests in 0.912s",
        "OK"};

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& list) {
        return list[below(N)];
    }

    // Expands {0} and {1} to identifiers, {f} to a file and {n} to a number.
    void fill(std::string& s, std::string_view pattern) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
                switch (pattern[i + 1]) {
                    case '0': case '1': s += pick(kIdents); i += 2; continue;
                    case 'f': s += pick(kFiles); i += 2; continue;
                    case 'n': s += std::to_string(below(5000)); i += 2; continue;
                    default: break;
                }
            }
            s += pattern[i];
        }
    }

    void code_line(std::string& s) { fill(s, pick(kCode)); }
    void compiler_line(std::string& s) {
        fill(s, "{f}:{n}:{n}: ");
        fill(s, pick(kWarnings));
    }
    void test_line(std::string& s) { fill(s, pick(kTests)); }
    void path_line(std::string& s) {
        s += "/home/ana/projetos/loja-online/";
        s += pick(kFiles);
        s += below(2) ? "  (modificado)" : "";
    }
    void json_line(std::string& s) { fill(s, pick(kJson)); }
    void git_line(std::string& s) {
        switch (below(3)) {
            case 0: fill(s, " {f} | {n} ++++++++----"); break;
            case 1: s += "commit "; s += hex(40); break;
            default: fill(s, "[main "); s += hex(7); fill(s, "] Corrige o c\xc3\xa1lculo de {0}"); break;
        }
    }
    void prose_line(std::string& s) { fill(s, pick(kProse)); }
    void coloured_line(std::string& s) {
        s += below(2) ? "\x1b[32m" : "\x1b[1;31m";
        fill(s, below(2) ? "\xe2\x9c\x94 {0} ok" : "\xe2\x9c\x98 {0} falhou em {f}");
        s += "\x1b[0m";
    }
    void number_line(std::string& s) {
        fill(s, "  {0}: {n}.{n} ms  \xc2\xb1 {n} \xc2\xb5s  ({n} itera\xc3\xa7\xc3\xb5" "es)");
    }

    std::string hex(std::size_t n) {
        static constexpr std::string_view kDigits = "0123456789abcdef";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += kDigits[below(16)];
        return s;
    }
    std::string token(std::size_t n) {
        static constexpr std::string_view kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += kAlphabet[below(kAlphabet.size())];
        return s;
    }
    // Header and payload start with the base64 of '{"', as every JWT does.
    std::string jwt() {
        return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ" + token(60) + "." + token(43);
    }

    static void cut(std::string& s, std::size_t size) {
        std::size_t end = size;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
        s.resize(end);
        s.append(size - end, ' ');
    }

    std::mt19937_64 rng_;
};

}  // namespace tavrino::bench
