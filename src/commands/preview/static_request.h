#pragma once
// One request to the preview's static server, from its first bytes to the file it names:
// the request line, the target's decoding, the place on disk and its content type. No
// sockets here, so that every rule can be checked on its own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrino::preview {

struct RequestLine {
    std::string method;  // empty when missing
    std::string target;  // empty when missing
};

// The first line of what a client sent (invalid UTF-8 replaced), split on white space.
[[nodiscard]] RequestLine parse_request_line(std::string_view bytes);

// What the request's Host fields say. Any web page can reach a loopback port through a
// name it controls (DNS rebinding), so only our own names are served.
enum class HostCheck { ours, foreign, repeated };

// `Host` must appear exactly once among the header lines in `bytes` (the request as read,
// its first line included) and name 127.0.0.1 or localhost with `port`. Header lines
// beyond what was read do not count.
[[nodiscard]] HostCheck check_host(std::string_view bytes, std::uint16_t port);

// The target's path: the query cut off, percent-decoded once. A path that still holds an
// encoded dot, slash or backslash after that was encoded twice to slip past the checks,
// and becomes kBlockedPath.
[[nodiscard]] std::string decode_target(std::string_view target);
inline constexpr std::string_view kBlockedPath = "/__blocked_double_encoding__";

// By the file name's extension, lower-cased; application/octet-stream when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view file_name);

enum class RouteOutcome { file, forbidden, not_found };

struct Route {
    RouteOutcome outcome;
    std::filesystem::path file;  // the canonical file when outcome is `file`
};

// Where a decoded path leads under `root` (canonical). Outside the root, through any
// name that starts with a dot below it, or to what the path guard counts as credentials
// or keys (asked for by that name, or reached through a link): forbidden. Missing: not
// found.
[[nodiscard]] Route route_request(const std::filesystem::path& root, std::string_view path);

inline constexpr std::string_view kMethodNotAllowed =
    "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\nConnection: "
    "close\r\n\r\nBad Request";
inline constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\nForbidden";
inline constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\nNot Found";

}  // namespace tavrino::preview
