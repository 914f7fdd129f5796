/*
 * Decides who gets through to the loopback bridge, and makes the secrets and tickets that prove
 * it. A request is held to an exact Host, then the launch secret is looked for in its cookies or
 * bearer header, and a WebSocket upgrade must pass the origin test too. A browser without the
 * cookie brings the secret or a ticket in the query, which the server trades for the cookie and a
 * redirect. The free functions keep no state between calls; LoginTickets guards its list with a
 * mutex.
 */
#include "bridge/security.h"

#include <algorithm>
#include <array>

#include "platform/secure_random.h"

namespace tavrino::bridge {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A broken escape fails the whole
// text instead of being passed through.
std::optional<std::string> percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while
            // "%41" has size 3 and gives 4 * 16 + 1 = 65, "A".
            if (i + 2 >= in.size()) return std::nullopt;
            int hi = hex_value(in[i + 1]);
            int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The result is a view into the caller's text and lives no longer than it does.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

Result<std::string> generate_secret() {
    auto bytes = platform::secure_random_bytes(32);
    TAVRINO_TRY(bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    // Taken as unsigned, so that the shift gives an index from 0 to 15 even for bytes of 0x80 and
    // up.
    for (unsigned char b : *bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xf]);
    }
    return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    // The length is not secret (it is fixed per launch); the content is.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences are gathered with no early exit, so the time does not show where the first
        // mismatch lies.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

// The port is part of the match: for port 8080, "localhost:8080" passes and a bare "localhost"
// does not.
bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port) {
    if (!origin) return true;
    const std::string suffix = ":" + std::to_string(port);
    return *origin == "http://127.0.0.1" + suffix || *origin == "http://localhost" + suffix;
}

std::string cookie_name(std::uint16_t port) { return "tavrino_" + std::to_string(port); }

std::vector<std::string> cookie_values(std::string_view header, std::string_view name) {
    std::vector<std::string> values;
    while (!header.empty()) {
        std::size_t semi = header.find(';');
        std::string_view pair = trim(header.substr(0, semi));
        // Moved on before the pair is looked at, so that the `continue` below cannot loop on the
        // same pair.
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        // Split at the first "=", so "n=a=b" gives "a=b".
        if (trim(pair.substr(0, eq)) == name) values.emplace_back(trim(pair.substr(eq + 1)));
    }
    return values;
}

std::optional<std::string> bearer_token(std::string_view authorization) {
    constexpr std::string_view kScheme = "Bearer ";
    authorization = trim(authorization);
    // Trimming has already cut a lone "Bearer " to six characters, so it stops here and a returned
    // token is not empty.
    if (authorization.size() <= kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = authorization[i];
        char want = kScheme[i];
        // Setting bit 0x20 folds the case of ASCII letters: "B" (0x42) becomes "b" (0x62).
        if ((c | 0x20) != (want | 0x20)) return std::nullopt;
    }
    return std::string(trim(authorization.substr(kScheme.size())));
}

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string redirect_location(std::string_view path) {
    if (path.empty() || path.front() != '/') return "/";
    if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return "/";
    // Browsers drop tabs and line breaks from addresses, so "/\t/host" is "//host" to them;
    // only visible ASCII goes back out.
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return "/";
    }
    return std::string(path);
}

// The first parameter whose decoded name matches decides, even if a later one repeats it. A name
// that does not decode is skipped; a matching value that does not decode gives nullopt, as if
// absent, while a name without "=" gives "".
std::optional<std::string> query_param(std::string_view target, std::string_view name) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        std::size_t eq = pair.find('=');
        auto key = percent_decode(pair.substr(0, eq));
        if (!key || *key != name) continue;
        if (eq == std::string_view::npos) return std::string();
        return percent_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

std::string page_id_from_target(std::string_view target) {
    auto page = query_param(target, "page");
    // The length is that of the decoded id, not of its escaped form.
    if (!page || page->size() < 8 || page->size() > 64) return {};
    for (char c : *page) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                             (c >= 'A' && c <= 'Z') || c == '-';
        if (!allowed) return {};
    }
    return *page;
}

// Both host names that host_allowed() takes are listed for WebSockets, since the page may have
// been opened under either.
std::string content_security_policy(std::uint16_t port) {
    const std::string p = std::to_string(port);
    const std::string bridge = "ws://127.0.0.1:" + p + " ws://localhost:" + p;
    return "default-src 'self' " + bridge +
           "; img-src 'self' data: https:"
           "; style-src 'self' 'unsafe-inline'"
           "; script-src 'self'"
           "; connect-src 'self' " + bridge +
           " http://localhost:1420 ws://localhost:1420 http://127.0.0.1:1420 ws://127.0.0.1:1420"
           "; frame-src 'self' http://127.0.0.1:* http://localhost:*"
           "; object-src 'none'"
           "; base-uri 'self'"
           "; form-action 'self'";
}

LoginTickets::~LoginTickets() {
    while (!outstanding_.empty()) forget(outstanding_.size() - 1);
}

// The caller holds mutex_, except in the destructor. Tickets after `index` move down by one, so
// indexes above it go stale.
void LoginTickets::forget(std::size_t index) {
    // Wiped before the memory goes back: a ticket is a key while it lasts.
    std::string& value = outstanding_[index].value;
    std::fill(value.begin(), value.end(), '\0');
    outstanding_.erase(outstanding_.begin() + static_cast<std::ptrdiff_t>(index));
}

Result<std::string> LoginTickets::issue(Clock::time_point now) {
    // Made before the lock is taken, so a failure leaves the outstanding tickets as they were.
    auto value = generate_secret();
    TAVRINO_TRY(value);
    std::lock_guard lock(mutex_);
    // Tickets are appended and erasing keeps their order, so index 0 is the oldest.
    if (outstanding_.size() >= kMaxOutstanding) forget(0);
    outstanding_.push_back({.value = *value, .expires = now + kLifetime});
    return value;
}

bool LoginTickets::redeem(std::string_view ticket, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Every outstanding ticket is compared, so that the time taken tells nothing of
    // which, if any, came close.
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < outstanding_.size(); ++i) {
        if (constant_time_equals(ticket, outstanding_[i].value)) match = i;
    }
    bool admitted = false;
    if (match) {
        // Read before forget(), after which the index no longer names this ticket. The end is
        // exclusive: issued at 0 s, a ticket is good at 59 s and refused at 60 s.
        admitted = now < outstanding_[*match].expires;
        forget(*match);
    }
    // Aged tickets are swept from the back, so that a removal shifts only entries already checked.
    for (std::size_t i = outstanding_.size(); i > 0; --i) {
        if (!(now < outstanding_[i - 1].expires)) forget(i - 1);
    }
    return admitted;
}

}  // namespace tavrino::bridge
