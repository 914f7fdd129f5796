// One-time tickets: the address a browser is opened with lets it in once, for a short
// while, and the launch secret keeps working beside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/security.h"
#include "runtime/app.h"
#include "support/bridge_client.h"
#include "support/temp_dir.h"

namespace tavrino {
namespace {

using bridge::LoginTickets;
using namespace std::chrono_literals;

// Tests LoginTickets first on its own, with times handed in, then through a running Application
// reached over HTTP. The fixture and the server share one LoginTickets object, so a ticket issued
// directly in a test can be redeemed by a request to the server's port. An accepted ticket or
// token is answered with a 303 to "/" and a cookie that carries the launch secret; a refused one
// gets 401. The last test starts a server without a ticket store and expects its address to refuse
// a ticket that is otherwise good.
const std::string kSecret = "0123456789abcdef0123456789abcdef";

TEST(LoginTickets, EachTicketIsGoodOnceAndOnlyBeforeItAges) {
    LoginTickets tickets;
    const auto start = LoginTickets::Clock::now();
    auto first = tickets.issue(start);
    auto second = tickets.issue(start);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 64u);
    EXPECT_NE(*first, *second);

    EXPECT_FALSE(tickets.redeem("", start));
    EXPECT_FALSE(tickets.redeem(kSecret, start));
    // One character off is another ticket, and trying it spends nothing.
    std::string near = *first;
    // Flips the last character between two digits so that the result is sure to differ: "…0"
    // becomes "…1", and any other ending becomes "0". The length stays 64, so only the content can
    // cause the refusal.
    near.back() = near.back() == '0' ? '1' : '0';
    EXPECT_FALSE(tickets.redeem(near, start));

    EXPECT_TRUE(tickets.redeem(*first, start + 1s));
    EXPECT_FALSE(tickets.redeem(*first, start + 2s));

    // Aged: refused, and gone afterwards even when the clock were turned back.
    EXPECT_FALSE(tickets.redeem(*second, start + LoginTickets::kLifetime));
    EXPECT_FALSE(tickets.redeem(*second, start));
}

TEST(LoginTickets, OutstandingTicketsAreBoundedAndTheOldestMakesRoom) {
    LoginTickets tickets;
    const auto now = LoginTickets::Clock::now();
    std::vector<std::string> issued;
    // One ticket more than the bound, all issued at the same instant, so the first can only be
    // missing because it was pushed out, not because of its age.
    for (std::size_t i = 0; i < LoginTickets::kMaxOutstanding + 1; ++i) {
        auto ticket = tickets.issue(now);
        ASSERT_TRUE(ticket);
        issued.push_back(*ticket);
    }
    EXPECT_FALSE(tickets.redeem(issued.front(), now));
    for (std::size_t i = 1; i < issued.size(); ++i)
        EXPECT_TRUE(tickets.redeem(issued[i], now)) << i;
}

class TicketBridge : public testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, which is why the real one is read back from the
        // app afterwards.
        auto app = Application::start({.data_dir = tmp_.path(),
                                       .port = 0,
                                       .secret = kSecret,
                                       .tickets = tickets_,
                                       .assets = bridge::embedded_assets(),
                                       .extra_commands = {}});
        ASSERT_TRUE(app.has_value()) << app.error();
        app_ = std::move(*app);
        port_ = app_->port();
    }

    // The cookie the answer to `target` sets, "" when it sets none.
    std::string cookie_from(const std::string& target) {
        auto reply = test::http_get(port_, target);
        if (reply.status != 303) return "";
        EXPECT_EQ(reply.headers["location"], "/");
        return reply.headers["set-cookie"];
    }

    test::TempDir tmp_;
    // Declared before app_, and so destroyed after it, as is the data folder.
    std::shared_ptr<LoginTickets> tickets_ = std::make_shared<LoginTickets>();
    std::unique_ptr<Application> app_;
    std::uint16_t port_ = 0;
};

TEST_F(TicketBridge, ATicketLetsInOnceAndTheTokenStillWorks) {
    auto ticket = tickets_->issue();
    ASSERT_TRUE(ticket);
    const std::string cookie = cookie_from("/?ticket=" + *ticket);
    // The trailing ";" makes the prefix match cover the whole value, so a cookie with a longer
    // secret would not pass.
    const std::string expected = "tavrino_" + std::to_string(port_) + "=" + kSecret + ";";
    EXPECT_EQ(cookie.rfind(expected, 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    // A browser sends back only name=value, so the attributes from the first ';' on are cut off.
    auto page = test::http_get(port_, "/", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    EXPECT_EQ(page.status, 200);

    EXPECT_EQ(test::http_get(port_, "/?ticket=" + *ticket).status, 401);
    EXPECT_EQ(cookie_from("/?token=" + kSecret).rfind(expected, 0), 0u);
}

TEST_F(TicketBridge, WrongAgedAndSecretTicketsAreRefused) {
    // Issued in the past, one second beyond the lifetime, so the server finds it aged at once and
    // the test need not wait.
    auto aged = tickets_->issue(LoginTickets::Clock::now() - LoginTickets::kLifetime - 1s);
    auto good = tickets_->issue();
    ASSERT_TRUE(aged && good);
    // Besides the aged and empty ones, these are near misses of a live ticket, with 63 and 65
    // characters, and the launch secret, which is accepted as a token but not as a ticket.
    const std::vector<std::string> refused = {
        "/?ticket=" + *aged,           "/?ticket=",
        "/?ticket=" + good->substr(1), "/?ticket=" + kSecret,
        "/?ticket=" + *good + "0",
    };
    for (const std::string& target : refused) {
        auto reply = test::http_get(port_, target);
        EXPECT_EQ(reply.status, 401) << target;
        EXPECT_EQ(reply.headers.count("set-cookie"), 0u) << target;
    }
    // None of those spent the good one.
    EXPECT_FALSE(cookie_from("/?ticket=" + *good).empty());
}

TEST(TicketBridgeWithout, NoTicketGetsInWhenTheServerTakesNone) {
    test::TempDir tmp;
    auto tickets = std::make_shared<LoginTickets>();
    // No .tickets is given here; the ticket below is live in its own store, which this server has
    // no link to.
    auto app = Application::start({.data_dir = tmp.path(),
                                   .port = 0,
                                   .secret = kSecret,
                                   .assets = bridge::embedded_assets(),
                                   .extra_commands = {}});
    ASSERT_TRUE(app.has_value()) << app.error();
    auto ticket = tickets->issue();
    ASSERT_TRUE(ticket);
    EXPECT_EQ(test::http_get((*app)->port(), "/?ticket=" + *ticket).status, 401);
}

}  // namespace
}  // namespace tavrino
