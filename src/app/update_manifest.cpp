/*
 * Turns the text of a release manifest into a checked ReleaseManifest, or into a message about the
 * first thing found wrong. decode_manifest drives the work: it bounds and parses the text, reads
 * the members of the root, then walks the platforms, handing each value to a small checker before
 * storing it. parse_version and compare_versions also serve the updater, which reads its own
 * version with the same rules before comparing. Nothing is kept between calls.
 */
#include "app/update_manifest.h"

#include <algorithm>

#include "app/minisign.h"
#include "lib/json_text.h"

namespace tavrino::app {

namespace {

constexpr std::string_view kInvalid = "Manifesto de atualização inválido: ";
// Room for a long address with its query, nothing like a document.
constexpr std::size_t kMaxUrl = 2048;
constexpr std::size_t kMaxPlatformName = 64;
// The root, "platforms" and each platform's entry; nothing nests deeper.
constexpr int kMaxDepth = 3;

// Compares with the ASCII digits directly, so neither the locale nor a negative char can change
// the answer, as they could with std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A range that runs past the end is false rather than an error, so callers may probe text of
// unknown length.
bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + count), is_digit);
}

// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "+HH:MM" / "-HH:MM".
bool is_rfc3339(std::string_view t) {
    // The size is tested first because the rest indexes at fixed places. Twenty is the 19
    // characters up to the seconds plus at least one for the zone.
    if (t.size() < 20 || !digits_at(t, 0, 4) || t[4] != '-' || !digits_at(t, 5, 2) || t[7] != '-' ||
        !digits_at(t, 8, 2) || (t[10] != 'T' && t[10] != 't') || !digits_at(t, 11, 2) ||
        t[13] != ':' || !digits_at(t, 14, 2) || t[16] != ':' || !digits_at(t, 17, 2)) {
        return false;
    }
    // Index 19 exists because of the size check above. In "2027-01-03T10:00:00Z" it is already the
    // "Z", so the fraction is skipped.
    std::size_t at = 19;
    if (t[at] == '.') {
        const std::size_t start = ++at;
        while (at < t.size() && is_digit(t[at])) ++at;
        // A point needs one to nine digits after it: "10:00:00.5Z" passes, "10:00:00.Z" does not.
        if (at == start || at - start > 9) return false;
    }
    // If the fraction ran to the end of the text, this is an empty view, which matches no zone
    // form and is refused.
    const std::string_view zone = t.substr(at);
    if (zone == "Z" || zone == "z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits_at(zone, 1, 2) &&
           zone[3] == ':' && digits_at(zone, 4, 2);
}

bool is_platform_name(std::string_view name) {
    // Upper case is refused. The name is looked up later by exact match, and it is quoted in
    // messages once it has passed here.
    return !name.empty() && name.size() <= kMaxPlatformName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
           });
}

// An https address with no white space or control characters in it; the download
// refuses anything but https again, redirects included.
Status check_package_url(std::string_view platform, std::string_view url) {
    if (!url.starts_with("https://")) {
        return fail("Endereço do pacote recusado para " + std::string(platform) +
                    ": apenas https:// é permitido (" + std::string(url.substr(0, 200)) + ")");
    }
    if (url.size() > kMaxUrl || url.size() == 8) {
        return fail(std::string(kInvalid) + "endereço do pacote para " + std::string(platform) +
                    " inválido");
    }
    // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative and count as
    // control characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f) {
            return fail(std::string(kInvalid) + "endereço do pacote para " + std::string(platform) +
                        " com espaço ou caractere de controle");
        }
    }
    return {};
}

// `where` is joined straight onto the quoted key, so it is empty for the root or starts with a
// space, as in " de linux-x86_64".
Result<std::string> text_member(const json& object, const char* key, std::string_view where) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return fail(std::string(kInvalid) + "\"" + key + "\"" + std::string(where) +
                    " falta ou não é texto");
    }
    return it->get<std::string>();
}

}  // namespace

// Each pass reads one number and then either ends the text or steps over one dot. "1.10" gives {1,
// 10}.
Result<std::vector<std::uint32_t>> parse_version(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    std::size_t at = 0;
    while (true) {
        const std::size_t start = at;
        std::uint32_t value = 0;
        while (at < text.size() && is_digit(text[at])) {
            value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            // Nine digits reach 999999999, which fits in 32 bits. A tenth may wrap `value`, which
            // is harmless for an unsigned type, and the text is refused here before the value is
            // used.
            if (at - start > 9)
                return fail("versão inválida: \"" + std::string(text.substr(0, 40)) + "\"");
        }
        // No digit where a number must start: this catches "", ".1", "1..2", "v1" and, after the
        // dot is stepped over, "1.".
        if (at == start)
            return fail("versão inválida: \"" + std::string(text.substr(0, 40)) + "\"");
        numbers.push_back(value);
        if (at == text.size()) break;
        // Anything but a dot after a number is refused, so "1.2-beta" fails, and so does a dot
        // after the fourth number.
        if (text[at] != '.' || numbers.size() == 4) {
            return fail("versão inválida: \"" + std::string(text.substr(0, 40)) + "\"");
        }
        ++at;
    }
    return numbers;
}

// Compares number by number, not as text, so "1.10" is newer than "1.9" because 10 is greater than
// 9.
int compare_versions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t x = i < a.size() ? a[i] : 0;
        const std::uint32_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

Result<ReleaseManifest> decode_manifest(std::string_view text) {
    const std::string invalid(kInvalid);
    // Tested before parsing, so the parser never sees more than the limit; a text of exactly that
    // size is still accepted.
    if (text.size() > kMaxManifestBytes) return fail(invalid + "maior que 64 KiB");
    BoundedParse parsed = parse_json_bounded(text, kMaxDepth);
    if (parsed.too_deep) return fail(invalid + "aninhado demais");
    if (parsed.value.is_discarded()) return fail(invalid + "não é JSON");
    const json& root = parsed.value;
    if (!root.is_object()) return fail(invalid + "não é um objeto JSON");

    ReleaseManifest manifest;
    auto version = text_member(root, "version", "");
    TAVRINO_TRY(version);
    manifest.version = std::move(*version);
    auto numbers = parse_version(manifest.version);
    // parse_version's message has no manifest prefix, since the updater uses it for other versions
    // too; it is added here.
    if (!numbers) return fail(invalid + numbers.error());
    manifest.version_numbers = std::move(*numbers);

    auto notes = text_member(root, "notes", "");
    TAVRINO_TRY(notes);
    manifest.notes = std::move(*notes);
    auto date = text_member(root, "pub_date", "");
    TAVRINO_TRY(date);
    if (!is_rfc3339(*date)) return fail(invalid + "\"pub_date\" não é uma data RFC 3339");
    manifest.pub_date = std::move(*date);

    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) {
        return fail(invalid + "\"platforms\" falta ou não é um objeto");
    }
    // One bad entry refuses the whole manifest, even when it belongs to a platform other than the
    // running one.
    for (const auto& [name, entry] : platforms->items()) {
        if (!is_platform_name(name)) return fail(invalid + "nome de plataforma inválido");
        if (!entry.is_object()) return fail(invalid + "a plataforma " + name + " não é um objeto");
        const std::string where = " de " + name;
        auto url = text_member(entry, "url", where);
        TAVRINO_TRY(url);
        TAVRINO_TRY(check_package_url(name, *url));
        auto signature = text_member(entry, "signature", where);
        TAVRINO_TRY(signature);
        // Only the length is bounded here; install_update parses the signature when it needs it.
        if (signature->size() > kMaxSignatureText)
            return fail(invalid + "assinatura" + where + " grande demais");
        manifest.platforms.emplace(
            name, ReleasePackage{.url = std::move(*url), .signature = std::move(*signature)});
    }
    return manifest;
}

}  // namespace tavrino::app
