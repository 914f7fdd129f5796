// The preview's static server: request-line and target rules on their own, then the real
// server over its socket on a site with hidden files, links out of the root, odd names,
// a named pipe and a large file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "commands/preview/dev_server_manager.h"
#include "commands/preview/preview_commands.h"
#include "commands/preview/static_request.h"
#include "runtime/dispatcher.h"
#include "support/command_call.h"
#include "support/files.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tavrino::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ok_response;
using test::write_file;

// ---- Rules without a socket ----------------------------------------------------------

TEST(RequestLine, FirstLineSplitOnWhiteSpace) {
    struct Case {
        std::string bytes, method, target;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/"},
        {"HEAD   /a.txt\tHTTP/1.0\r\n", "HEAD", "/a.txt"},
        {"  GET /lead", "GET", "/lead"},
        {"GET\r\n/next-line", "GET", ""},
        {"POST", "POST", ""},
        {"", "", ""},
        {"GET\xC2\xA0/nbsp HTTP/1.1", "GET", "/nbsp"},   // Unicode white space splits too
        {"GET /\xFF HTTP/1.1", "GET", "/\xEF\xBF\xBD"},  // invalid UTF-8 replaced
    };
    for (const Case& c : cases) {
        const RequestLine line = parse_request_line(c.bytes);
        EXPECT_EQ(line.method, c.method) << c.bytes;
        EXPECT_EQ(line.target, c.target) << c.bytes;
    }
}

TEST(TargetDecoding, PercentRulesAndTheDoubleEncodingBlock) {
    const std::string blocked(kBlockedPath);
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"/a%20b.txt", "/a b.txt"},
        {"/a%zzb.txt", "/a%b.txt"},  // not hex: a plain % and both characters dropped
        {"/a%2Zb", "/a%b"},          // one hex digit is not enough
        {"/x%", "/x%"},              // last character: kept
        {"/x%4", "/x%"},             // second-to-last: the last one dropped
        {"/x%\u00e91z", "/x%z"},     // characters, not bytes, are dropped
        {"/x%\u00e9", "/x%"},
        {"/%41%62%63", "/Abc"},
        {"/%c3%a9", "/\xC3\xA9"},
        {"/%ff", "/\xEF\xBF\xBD"},  // a decoded byte that is not UTF-8
        {"/page?x=%2e", "/page"},   // the query is cut first
        {"/%2e%2e/secret", "/../secret"},
        {"/%252e%252e/secret", blocked},
        {"/a%252Fb", blocked},
        {"/a%255cb", blocked},
        {"/%25%32%65", blocked},  // decoding leaves an encoded dot behind
        {"/%%32%65", blocked},    // "%%3" becomes "%", then "2", then "e"
        {"/100%25.txt", "/100%.txt"},
    };
    for (const auto& [target, path] : cases) EXPECT_EQ(decode_target(target), path) << target;
}

TEST(ContentTypes, ByLowerCasedExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"old.HTM", "text/html; charset=utf-8"},
        {"site.css", "text/css; charset=utf-8"},
        {"app.js", "application/javascript; charset=utf-8"},
        {"mod.mjs", "application/javascript; charset=utf-8"},
        {"data.Json", "application/json; charset=utf-8"},
        {"logo.svg", "image/svg+xml"},
        {"a.PNG", "image/png"},
        {"b.jpg", "image/jpeg"},
        {"c.jpeg", "image/jpeg"},
        {"d.gif", "image/gif"},
        {"e.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"f.ttf", "font/ttf"},
        {"g.woff", "font/woff"},
        {"h.woff2", "font/woff2"},
        {"i.wasm", "application/wasm"},
        {"notes.txt", "text/plain; charset=utf-8"},
        {"archive.tar.gz", "application/octet-stream"},
        {"Makefile", "application/octet-stream"},
        {".env", "application/octet-stream"},  // a leading dot is not an extension
        {".txt", "application/octet-stream"},
        {"..", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"a.b.TXT", "text/plain; charset=utf-8"},
        {"long.extension-name", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

// ---- The server over its socket ------------------------------------------------------

class StaticServer : public testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::canonical(tmp_.path());
        site_ = base_ / "site";
        write_file(site_ / "index.html", "<h1>root</h1>");
        write_file(site_ / "sub" / "index.html", "<h1>sub</h1>");
        write_file(site_ / "a b.txt", "with a blank");
        write_file(site_ / "a%b.txt", "with a percent sign");
        write_file(site_ / "app.js", "console.log(1);\n");
        write_file(site_ / "pic.PNG", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        write_file(site_ / "caf\xC3\xA9.txt", "accented");
        write_file(site_ / ".env", "SECRET=1\n");
        write_file(site_ / ".hidden" / "page.html", "hidden page");
        write_file(site_ / ".git" / "config", "[core]\n");
        write_file(site_ / "sub" / ".npmrc", "token\n");
        write_file(base_ / "secret.txt", "outside the root");
        fs::create_symlink(base_ / "secret.txt", site_ / "link-out.txt");
        fs::create_symlink(site_ / ".env", site_ / "link-to-env");
        fs::create_symlink(site_ / "app.js", site_ / ".dot-link.js");
        // Keys and credentials a project may hold, as the file commands know them.
        write_file(site_ / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        write_file(site_ / "server.pem", "-----BEGIN CERTIFICATE-----\n");
        write_file(site_ / "certs" / "site.key", "key\n");
        write_file(site_ / "credentials.json", "{\"private_key\": \"x\"}\n");
        fs::create_symlink(site_ / "id_rsa", site_ / "key.txt");
        ASSERT_EQ(::mkfifo((site_ / "pipe.txt").c_str(), 0600), 0);
        ctx_.preview = &manager_;
    }

    std::uint16_t start() {
        auto port = test::call_command(ctx_, "start_preview_server",
                                       {{"folder", site_.string()}, {"preferredPort", 0}});
        EXPECT_TRUE(port.has_value()) << port.error();
        port_ = port ? port->get<std::uint16_t>() : 0;
        return port_;
    }

    // A GET as a browser on our own address sends it.
    std::string get(const std::string& target) const { return test::request_to(port_, target); }
    // Our Host field, for requests written out whole.
    std::string host() const { return test::host_line(port_); }

    test::TempDir tmp_;
    fs::path base_, site_;
    DevServerManager manager_{PreviewOptions{.static_server_threads = 2}};
    AppContext ctx_;
    std::uint16_t port_ = 0;
};

TEST_F(StaticServer, AnswersEachRequestByTheRules) {
    const std::uint16_t port = start();
    ASSERT_NE(port, 0);
    const std::string html = "text/html; charset=utf-8";
    const std::string text = "text/plain; charset=utf-8";
    const std::string js = "application/javascript; charset=utf-8";
    const std::string forbidden(kForbidden);
    const std::string not_found(kNotFound);
    const std::string not_allowed(kMethodNotAllowed);
    const std::pair<std::string, std::string> cases[] = {
        {get("/"), ok_response(html, "<h1>root</h1>")},
        {get("/index.html?v=2"), ok_response(html, "<h1>root</h1>")},
        {get("//index.html"), ok_response(html, "<h1>root</h1>")},
        {get("/sub/"), ok_response(html, "<h1>sub</h1>")},
        {get("/sub"), ok_response(html, "<h1>sub</h1>")},
        {get("/a%20b.txt"), ok_response(text, "with a blank")},
        {get("/a%zzb.txt"), ok_response(text, "with a percent sign")},
        {get("/caf%C3%A9.txt"), ok_response(text, "accented")},
        {get("/pic.PNG"), ok_response("image/png", std::string("\x89PNG\r\n\x1a\n\0\0", 10))},
        {get("/.dot-link.js"), ok_response(js, "console.log(1);\n")},  // served as its target
        {"GET /app.js\r\n" + host() + "\r\n", ok_response(js, "console.log(1);\n")},  // no version
        // Encoded twice: blocked by name, whatever the rest would have found.
        {get("/%252e%252e/secret.txt"), not_found},
        {get("/sub%252f..%252f..%252fsecret.txt"), not_found},
        {get("/..%255c..%255csecret.txt"), not_found},
        {get("/%25%32%65%25%32%65/secret.txt"), not_found},
        // Climbing out of the root.
        {get("/../secret.txt"), forbidden},
        {get("/%2e%2e/secret.txt"), forbidden},
        {get("/sub/../../secret.txt"), forbidden},
        {get("/../../../../../../etc/passwd"), forbidden},
        {get("/link-out.txt"), forbidden},
        {get("/../no-such-file"), not_found},
        // Hidden names below the root, present or not.
        {get("/.env"), forbidden},
        {get("/.hidden/page.html"), forbidden},
        {get("/.hidden/"), not_found},  // a directory without index.html
        {get("/.git/config"), forbidden},
        {get("/sub/.npmrc"), forbidden},
        {get("/link-to-env"), forbidden},
        {get("/.missing"), not_found},
        // Keys and credentials, by name or through a link.
        {get("/id_rsa"), forbidden},
        {get("/server.pem"), forbidden},
        {get("/certs/site.key"), forbidden},
        {get("/credentials.json"), forbidden},
        {get("/key.txt"), forbidden},
        {"HEAD /id_rsa HTTP/1.1\r\n" + host() + "\r\n", forbidden},
        // Missing, or not a regular file.
        {get("/nothing.html"), not_found},
        {get("/app.js/"), not_found},
        {get("/pipe.txt"), not_found},
        {get("/index.html%00.png"), not_found},
        // Methods.
        {"POST / HTTP/1.1\r\n" + host() + "Content-Length: 5\r\n\r\nhello", not_allowed},
        {"DELETE /index.html HTTP/1.1\r\n" + host() + "\r\n", not_allowed},
        {"get / HTTP/1.1\r\n" + host() + "\r\n", not_allowed},
        {"\r\n" + host() + "\r\n", not_allowed},
        {"HEAD /sub/ HTTP/1.1\r\n" + host() + "\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n"
         "Connection: close\r\n\r\n"},
        {"HEAD /.env HTTP/1.1\r\n" + host() + "\r\n", forbidden},
    };
    for (const auto& [request, response] : cases) {
        EXPECT_EQ(test::raw_exchange(port, request), response) << request;
    }
}

TEST_F(StaticServer, OnlyRequestsNamingOurOwnHostAreServed) {
    const std::uint16_t port = start();
    ASSERT_NE(port, 0);
    const std::string p = std::to_string(port);
    const std::string served = ok_response("text/plain; charset=utf-8", "with a blank");
    const std::string forbidden(kForbidden);
    const std::string bad_request(kBadRequest);
    // Header lines after the request line; a page that rebinds a name of its own to
    // 127.0.0.1 reaches the port with its own name in Host.
    const std::pair<std::string, std::string> cases[] = {
        {"Host: 127.0.0.1:" + p + "\r\n", served},
        {"Host: localhost:" + p + "\r\n", served},
        {"host:\t 127.0.0.1:" + p + "  \r\nAccept: */*\r\n", served},
        {"Accept: */*\r\nHOST: localhost:" + p + "\r\n", served},
        {"Host: evil.example:" + p + "\r\n", forbidden},
        {"Host: evil.example\r\n", forbidden},
        {"Host: 127.0.0.1\r\n", forbidden},
        {"Host: 127.0.0.1:" + std::to_string(port == 1 ? 2 : port - 1) + "\r\n", forbidden},
        {"Host: 127.0.0.1:" + p + ".evil.example\r\n", forbidden},
        {"X-Host: 127.0.0.1:" + p + "\r\n", forbidden},
        {"", forbidden},
        {"Host: 127.0.0.1:" + p + "\r\nHost: evil.example\r\n", bad_request},
        {"Host: evil.example\r\nHost: 127.0.0.1:" + p + "\r\n", bad_request},
    };
    const std::string line = "GET /a%20b.txt HTTP/1.1\r\n";
    for (const auto& [headers, response] : cases) {
        EXPECT_EQ(test::raw_exchange(port, line + headers + "\r\n"), response) << headers;
    }
    // A Host line in the body is no header.
    EXPECT_EQ(test::raw_exchange(port, line + "\r\nHost: 127.0.0.1:" + p + "\r\n"), forbidden);
    // Any method: a foreign host is refused before anything else.
    EXPECT_EQ(test::raw_exchange(port, "POST / HTTP/1.1\r\nHost: evil.example\r\n\r\n"), forbidden);
}

TEST_F(StaticServer, AConnectionThatSendsNothingGetsNoAnswer) {
    const std::uint16_t port = start();
    test::RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    connection.close_sending();
    EXPECT_EQ(connection.read_to_end(), std::string());
}

TEST_F(StaticServer, ARequestLargerThanOneReadIsAnsweredFromItsFirstBytes) {
    const std::uint16_t port = start();
    // A long header and a body: only the first 4096 bytes are read; the rest is drained
    // so that closing does not reset the connection under the answer.
    const std::string request = "POST /upload HTTP/1.1\r\n" + host() +
                                "X-Pad: " + std::string(6000, 'p') + "\r\n\r\n" +
                                std::string(100000, 'b');
    EXPECT_EQ(test::raw_exchange(port, request), std::string(kMethodNotAllowed));
    const std::string long_get =
        "GET /a%20b.txt HTTP/1.1\r\n" + host() + "Cookie: " + std::string(8000, 'c') + "\r\n\r\n";
    EXPECT_EQ(test::raw_exchange(port, long_get),
              ok_response("text/plain; charset=utf-8", "with a blank"));
}

TEST_F(StaticServer, LargeFilesArriveWhole) {
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    write_file(site_ / "big.bin", big);
    write_file(site_ / "medium.json", std::string(512 * 1024, 'j'));
    const std::uint16_t port = start();
    EXPECT_EQ(test::raw_exchange(port, get("/big.bin")),
              ok_response("application/octet-stream", big));
    EXPECT_EQ(test::raw_exchange(port, get("/medium.json")),
              ok_response("application/json; charset=utf-8", std::string(512 * 1024, 'j')));
    EXPECT_EQ(test::raw_exchange(port, test::request_to(port, "/big.bin", "HEAD")),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  std::to_string(big.size()) + "\r\nConnection: close\r\n\r\n");
}

TEST_F(StaticServer, ClientsThatLeaveMidAnswerDoNotDisturbTheServer) {
    // Large enough to be sent straight from the file, in many pieces.
    write_file(site_ / "big.bin", std::string(16 * 1024 * 1024, 'z'));
    const std::uint16_t port = start();
    for (int i = 0; i < 20; ++i) {
        test::RawConnection leaver(port);
        ASSERT_TRUE(leaver.connected());
        leaver.send(get("/big.bin"));
        ASSERT_FALSE(leaver.read_some().empty());
    }  // each closes with most of the answer unread
    EXPECT_EQ(test::raw_exchange(port, get("/")),
              ok_response("text/html; charset=utf-8", "<h1>root</h1>"));
}

TEST_F(StaticServer, ASlowClientDoesNotHoldUpOthers) {
    // One thread only: a server that waited for the silent client would answer nobody.
    DevServerManager single{PreviewOptions{.static_server_threads = 1}};
    ctx_.preview = &single;
    const std::uint16_t port = start();
    test::RawConnection silent(port);
    ASSERT_TRUE(silent.connected());

    EXPECT_EQ(test::raw_exchange(port, get("/")),
              ok_response("text/html; charset=utf-8", "<h1>root</h1>"));
    EXPECT_EQ(test::raw_exchange(port, get("/sub/")),
              ok_response("text/html; charset=utf-8", "<h1>sub</h1>"));
    // The silent client was kept waiting, not dropped: its late request is answered.
    silent.send(get("/a%20b.txt"));
    EXPECT_EQ(silent.read_to_end(), ok_response("text/plain; charset=utf-8", "with a blank"));
}

TEST_F(StaticServer, IdleConnectionsAreClosedAfterTheTimeout) {
    DevServerManager quick{PreviewOptions{.static_server_threads = 1, .idle_timeout = 200ms}};
    ctx_.preview = &quick;
    const std::uint16_t port = start();
    test::RawConnection silent(port);
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(silent.read_to_end(20s), std::string());
}

TEST_F(StaticServer, StoppingClosesTheListenerButNotAnswersInFlight) {
    const std::string big(8 * 1024 * 1024, 'x');
    write_file(site_ / "big.txt", big);
    const std::uint16_t port = start();
    // An answer under way: the client has its first bytes and reads the rest after the stop.
    test::RawConnection reader(port);
    ASSERT_TRUE(reader.connected());
    reader.send(get("/big.txt"));
    const std::string first = reader.read_some(10s);
    ASSERT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n"));

    manager_.stop(std::nullopt);
    bool refused = false;
    for (int i = 0; i < 500 && !refused; ++i) {
        refused = !test::port_answers(port);
        if (!refused) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(refused);
    const std::optional<std::string> rest = reader.read_to_end();
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(first + *rest == ok_response("text/plain; charset=utf-8", big));
}

}  // namespace
}  // namespace tavrino::preview
