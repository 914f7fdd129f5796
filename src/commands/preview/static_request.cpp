#include "commands/preview/static_request.h"

#include <array>
#include <utility>

#include "bridge/security.h"
#include "commands/workspace/path_guard.h"
#include "lib/unicode.h"
#include "lib/utf8.h"
#include "platform/final_path.h"
#include "platform/path_text.h"

namespace tavrino::preview {
namespace fs = std::filesystem;
namespace {

bool is_space(char32_t c) {
    if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
    return is_white_space(c);
}

int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` holds `needle` (lower-case ASCII) in any letter case.
bool contains_ignoring_case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && ascii_lower(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<ContentType, 19> kContentTypes = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"mjs", "application/javascript; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain; charset=utf-8"},
    {"", "application/octet-stream"},
}};

}  // namespace

RequestLine parse_request_line(std::string_view bytes) {
    // A line feed is never part of a longer UTF-8 sequence, so the first line can be cut
    // before decoding.
    const std::string line = to_utf8_lossy(bytes.substr(0, bytes.find('\n')));
    RequestLine request;
    std::string* fields[] = {&request.method, &request.target};
    std::size_t field = 0;
    std::size_t start = std::string::npos;
    std::size_t i = 0;
    while (i <= line.size() && field < 2) {
        std::size_t length = 1;
        const bool boundary = i == line.size() || is_space(decode_utf8_at(line, i, length));
        if (boundary && start != std::string::npos) {
            fields[field++]->assign(line, start, i - start);
            start = std::string::npos;
        } else if (!boundary && start == std::string::npos) {
            start = i;
        }
        i += length;
    }
    return request;
}

HostCheck check_host(std::string_view bytes, std::uint16_t port) {
    std::size_t line_end = bytes.find('\n');
    std::size_t found = 0;
    bool ours = false;
    while (line_end != std::string_view::npos) {
        bytes.remove_prefix(line_end + 1);
        line_end = bytes.find('\n');
        std::string_view line = bytes.substr(0, line_end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;  // the end of the header
        const std::size_t colon = line.find(':');
        if (colon != 4) continue;
        std::string_view name = line.substr(0, colon);
        if (!contains_ignoring_case(name, "host")) continue;
        std::string_view value = line.substr(colon + 1);
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!value.empty() && blank(value.front())) value.remove_prefix(1);
        while (!value.empty() && blank(value.back())) value.remove_suffix(1);
        ++found;
        ours = bridge::host_allowed(value, port);
    }
    if (found > 1) return HostCheck::repeated;
    return found == 1 && ours ? HostCheck::ours : HostCheck::foreign;
}

std::string decode_target(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::string bytes;
    bytes.reserve(target.size());
    std::size_t i = 0;
    while (i < target.size()) {
        if (target[i] != '%') {
            bytes.push_back(target[i++]);
            continue;
        }
        // The rules count characters, not bytes: whatever follows the percent sign is
        // taken or dropped whole.
        std::size_t first_length = 0;
        std::size_t second_length = 0;
        const std::size_t first_at = i + 1;
        if (first_at >= target.size()) {  // the last character: kept
            bytes.push_back('%');
            break;
        }
        const char32_t first = decode_utf8_at(target, first_at, first_length);
        const std::size_t second_at = first_at + first_length;
        if (second_at >= target.size()) {  // the second-to-last: the last one is dropped
            bytes.push_back('%');
            break;
        }
        const char32_t second = decode_utf8_at(target, second_at, second_length);
        const int high = hex_value(first);
        const int low = hex_value(second);
        bytes.push_back(high >= 0 && low >= 0 ? static_cast<char>(high * 16 + low) : '%');
        i = second_at + second_length;
    }
    std::string path = to_utf8_lossy(bytes);
    for (std::string_view encoded : {"%2e", "%2f", "%5c"}) {
        if (contains_ignoring_case(path, encoded)) return std::string(kBlockedPath);
    }
    return path;
}

std::string_view content_type_for(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    std::string_view extension;
    // ".env" and ".." have no extension; "a." has an empty one.
    if (dot != std::string_view::npos && dot != 0) extension = file_name.substr(dot + 1);
    std::array<char, 8> lowered{};
    if (extension.size() > lowered.size()) return kContentTypes.back().type;
    for (std::size_t i = 0; i < extension.size(); ++i) lowered[i] = ascii_lower(extension[i]);
    const std::string_view key(lowered.data(), extension.size());
    for (const ContentType& entry : kContentTypes) {
        if (!entry.extension.empty() && entry.extension == key) return entry.type;
    }
    return kContentTypes.back().type;
}

Route route_request(const fs::path& root, std::string_view path) {
    // The system stops reading a name at a NUL, so such a path could name another file
    // than the one checked; no file has a NUL in its name.
    if (path.find('\0') != std::string_view::npos) return {RouteOutcome::not_found, {}};
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    fs::path joined =
        root / platform::path_from_bytes(path.empty() ? std::string_view("index.html") : path);
    std::error_code ec;
    if (fs::is_directory(joined, ec)) joined /= "index.html";
    // Every link followed, junctions included, before the root is compared.
    auto real = platform::resolve_links(joined);
    if (!real) return {RouteOutcome::not_found, {}};
    fs::path canonical = std::move(*real);

    if (!workspace::is_within(canonical, root)) return {RouteOutcome::forbidden, {}};
    // Below the root, no name may be hidden: .env files, .git and other dot folders stay
    // private even when a link leads into them.
    auto part = canonical.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (!r->empty()) ++part;
    }
    for (; part != canonical.end(); ++part) {
        if (platform::path_bytes(*part).starts_with('.')) return {RouteOutcome::forbidden, {}};
    }
    // Keys and credentials stay private as they do for the file commands, by the name
    // asked for and by the file it leads to.
    if (workspace::is_sensitive_path(platform::path_bytes(joined)) ||
        workspace::is_sensitive_path(platform::path_bytes(canonical))) {
        return {RouteOutcome::forbidden, {}};
    }
    return {RouteOutcome::file, std::move(canonical)};
}

}  // namespace tavrino::preview
