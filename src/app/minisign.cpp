/*
 * Parses a minisign public key and signature, then checks a package against them with libsodium.
 * Parsing only establishes the shape of the text; nothing read from a signature, its comment
 * included, is proven until SignedFileCheck::verify succeeds. For a prehashed signature, data
 * flows through update into a running hash that verify finishes; for a whole-file signature update
 * does nothing and verify needs the bytes themselves. Errors are returned as messages for the
 * user.
 */
#include "app/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace tavrino::app {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kBadSignature = "Assinatura do pacote inválida: ";

// libsodium must be set up once before use; it is safe to ask again.
Status sodium_ready() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0)
        return fail("a biblioteca de criptografia (libsodium) não pôde ser iniciada");
    return {};
}

// Strict standard base64 of exactly `expected` bytes.
Result<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t expected) {
    TAVRINO_TRY(sodium_ready());
    // The few spare bytes let slightly overlong input decode in full, so that the length
    // comparison is what refuses it.
    std::vector<unsigned char> out(expected + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium may report success after stopping at a foreign
    // character; comparing that pointer with the end of the text catches this. No characters are
    // ignored, so callers trim white space first.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != expected) {
        return fail("base64 inválido");
    }
    out.resize(length);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

// Defined here so that the header needs no libsodium include. While ready is false, update ignores
// its input and verify refuses a prehashed signature.
struct SignedFileCheck::HashState {
    crypto_generichash_state state;
    bool ready = false;
};

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Walks the bytes from last to first: 01 02 03 04 05 06 07 08 prints as "0807060504030201".
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        out.push_back(kDigits[*it >> 4]);
        out.push_back(kDigits[*it & 0xf]);
    }
    return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view line) {
    line = trimmed(line);
    if (line.size() != kMinisignKeyLength) {
        return fail("chave pública inválida: uma chave minisign tem 56 caracteres, esta tem " +
                    std::to_string(line.size()));
    }
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which explains the copy offsets
    // 2 and 10 below.
    auto bytes = decode_base64(line, 42);
    if (!bytes) return fail("chave pública inválida: " + bytes.error());
    if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail("chave pública inválida: algoritmo desconhecido");
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.public_key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const std::string bad(kBadSignature);
    // The size is checked first, so an oversized text is never split into lines or decoded.
    if (text.size() > kMaxSignatureText) return fail(bad + "texto grande demais");
    std::vector<std::string_view> lines = lines_of(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4)
        return fail(bad + "esperadas 4 linhas no formato minisign, há " +
                    std::to_string(lines.size()));
    if (!lines[0].starts_with(kUntrustedPrefix))
        return fail(bad + "falta o comentário não confiável");
    if (!lines[2].starts_with(kTrustedPrefix)) return fail(bad + "falta o comentário confiável");

    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The case of the second
    // letter alone decides between the two signed forms.
    auto main = decode_base64(trimmed(lines[1]), 74);
    if (!main) return fail(bad + main.error());
    MinisignSignature signature;
    const unsigned char a = (*main)[0];
    const unsigned char b = (*main)[1];
    if (a == 'E' && b == 'd') {
        signature.form = SignedForm::whole_file;
    } else if (a == 'E' && b == 'D') {
        signature.form = SignedForm::prehashed;
    } else {
        return fail(bad + "algoritmo desconhecido");
    }
    std::copy_n(main->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(main->begin() + 10, 64, signature.signature.begin());
    // Kept byte for byte, trailing spaces included, because the global signature covers exactly
    // these bytes; trimming them would make a genuine signature fail. The copy also frees the
    // result from the caller's text.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

    auto global = decode_base64(trimmed(lines[3]), 64);
    if (!global) return fail(bad + global.error());
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

// A constructor cannot return a Status, so a failed set-up is remembered in ready and reported by
// verify. The hash has no key and uses the 64-byte output, as minisign's prehashed form requires.
SignedFileCheck::SignedFileCheck(MinisignKey key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)), hash_(std::make_unique<HashState>()) {
    hash_->ready = sodium_ready() && crypto_generichash_init(&hash_->state, nullptr, 0,
                                                             crypto_generichash_BYTES_MAX) == 0;
}

// Defaulted here, where HashState is complete; unique_ptr could not delete it from the header.
SignedFileCheck::~SignedFileCheck() = default;

// The pieces must come in file order and without gaps, since they form one continuous hash. How
// the file is cut into pieces does not matter.
void SignedFileCheck::update(std::string_view bytes) {
    if (signature_.form != SignedForm::prehashed || !hash_->ready) return;
    crypto_generichash_update(&hash_->state, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

Status SignedFileCheck::verify(std::string_view whole_file) {
    TAVRINO_TRY(sodium_ready());
    // Comparing ids first gives a clear message for a package signed with another key. The id
    // proves nothing by itself; the signature checks below do that.
    if (signature_.key_id != key_.key_id) {
        return fail("A assinatura do pacote é de outra chave (" + key_id_text(signature_.key_id) +
                    "), não da chave de releases do Tavrino (" + key_id_text(key_.key_id) + ").");
    }
    bool good = false;
    if (signature_.form == SignedForm::prehashed) {
        if (!hash_->ready)
            return fail("a biblioteca de criptografia (libsodium) não pôde ser iniciada");
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        // This ends the hash, so feed all the bytes before calling verify, and call it once per
        // object.
        crypto_generichash_final(&hash_->state, digest.data(), digest.size());
        good = crypto_sign_verify_detached(signature_.signature.data(), digest.data(),
                                           digest.size(), key_.public_key.data()) == 0;
    } else {
        good =
            crypto_sign_verify_detached(signature_.signature.data(),
                                        reinterpret_cast<const unsigned char*>(whole_file.data()),
                                        whole_file.size(), key_.public_key.data()) == 0;
    }
    if (!good)
        return fail(std::string(kBadSignature) +
                    "o arquivo baixado não é o que a chave de releases assinou.");

    // The trusted comment is signed together with the signature itself.
    std::vector<unsigned char> global(signature_.signature.begin(), signature_.signature.end());
    // The signed message is the 64 signature bytes followed by the comment without its "trusted
    // comment: " prefix.
    global.insert(global.end(), signature_.trusted_comment.begin(),
                  signature_.trusted_comment.end());
    if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(),
                                    global.size(), key_.public_key.data()) != 0) {
        return fail(std::string(kBadSignature) +
                    "o comentário confiável não confere com a assinatura.");
    }
    return {};
}

}  // namespace tavrino::app
