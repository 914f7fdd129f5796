#pragma once
// The locks on the loopback bridge. Any web page the user visits can reach a loopback
// port, and so can every other local user; only the holder of the launch secret, on our
// own host name, gets through.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tavrino::bridge {

// 256 random bits as 64 hex digits.
[[nodiscard]] Result<std::string> generate_secret();

[[nodiscard]] bool constant_time_equals(std::string_view a, std::string_view b);

// `Host` must name us exactly, or a rebinding DNS name could reach the port.
[[nodiscard]] bool host_allowed(std::string_view host, std::uint16_t port);

// A WebSocket upgrade without `Origin` comes from a non-browser client holding the
// secret; one with an `Origin` must come from our own page.
[[nodiscard]] bool origin_allowed(std::optional<std::string_view> origin, std::uint16_t port);

// Cookies are shared by every port of a host, so the name carries ours.
[[nodiscard]] std::string cookie_name(std::uint16_t port);

// Every value of the cookie `name` in one Cookie header, in order. Any page on another
// loopback port can set a cookie of our name for a longer path, which the browser then
// sends first, so no single one of them can be trusted to be ours.
[[nodiscard]] std::vector<std::string> cookie_values(std::string_view header,
                                                     std::string_view name);
[[nodiscard]] std::optional<std::string> bearer_token(std::string_view authorization);

// The decoded value of `name` in the query part of a request target.
[[nodiscard]] std::optional<std::string> query_param(std::string_view target,
                                                     std::string_view name);

// A page names itself once per load (`/bridge?page=<id>`) and keeps the name across the
// reconnections of that load; a reload is a new page. An id that is not 8 to 64 letters,
// digits or hyphens gives "": such a connection belongs to no page.
[[nodiscard]] std::string page_id_from_target(std::string_view target);
// The path part of a request target, without the query.
[[nodiscard]] std::string_view target_path(std::string_view target);

// Where to send the browser after trading the token: the path when it stays on our own
// origin, else "/". "//host/x" (and "/\host/x", which browsers read the same way) would
// leave it for another site.
[[nodiscard]] std::string redirect_location(std::string_view path);

[[nodiscard]] std::string content_security_policy(std::uint16_t port);

// One-time tickets for opening the interface in the user's browser. The browser is started
// with an address, and addresses end up on command lines, which other local users can read:
// the launch secret must not be in it. A ticket lets its holder in once, like `?token=`,
// and is worthless afterwards or once it has aged. Safe to use from any thread.
class LoginTickets {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLifetime{60};
    // Outstanding at most; issuing one more forgets the oldest, so that the user clicking
    // again and again still gets in with the last one.
    static constexpr std::size_t kMaxOutstanding = 8;

    LoginTickets() = default;
    ~LoginTickets();
    LoginTickets(const LoginTickets&) = delete;
    LoginTickets& operator=(const LoginTickets&) = delete;

    // A fresh ticket (64 hex digits), valid until `now` + kLifetime.
    [[nodiscard]] Result<std::string> issue(Clock::time_point now = Clock::now());
    // Whether `ticket` is outstanding and has not aged at `now`. A ticket that matches is
    // spent, whether or not it had aged.
    [[nodiscard]] bool redeem(std::string_view ticket, Clock::time_point now = Clock::now());

private:
    struct Ticket {
        std::string value;
        Clock::time_point expires;
    };
    void forget(std::size_t index);

    std::mutex mutex_;
    std::vector<Ticket> outstanding_;
};

}  // namespace tavrino::bridge
