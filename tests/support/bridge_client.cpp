/*
 * Talks to a server on the IPv4 loopback address, either with one HTTP request per connection or
 * over a WebSocket kept open by the client object. Incoming WebSocket frames all pass through
 * read_frame(), which runs the client's own io_context just for the length of the read; receive()
 * then decodes binary frames and parses text ones, and call() loops over receive(). Once a read
 * fails or times out, later reads return nothing at once.
 */
#include "support/bridge_client.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace tavrino::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can have.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Throws when nothing listens on the port. The socket refers to `io`, so the caller must keep `io`
// alive longer.
tcp::socket connect_socket(asio::io_context& io, std::uint16_t port) {
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    return socket;
}

void set_receive_timeout(tcp::socket& socket, std::chrono::milliseconds timeout) {
#ifdef _WIN32
    // Winsock takes the timeout as milliseconds in a DWORD.
    const DWORD ms = static_cast<DWORD>(timeout.count());
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
#else
    timeval tv{};
    // Splits the milliseconds into whole seconds and leftover microseconds: 1500 ms becomes 1 and
    // 500000.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
#endif
}

}  // namespace

HttpReply http_get(std::uint16_t port, const std::string& target, const Headers& headers) {
    asio::io_context io;
    beast::tcp_stream stream(connect_socket(io, port));
    set_receive_timeout(stream.socket(), std::chrono::seconds(10));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // Runs after the default Host is set, because set() replaces a field of the same name; that is
    // how an entry in `headers` overrides it.
    for (const auto& [name, value] : headers) req.set(name, value);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    HttpReply reply;
    reply.status = static_cast<int>(res.result_int());
    // Lower-case keys let a test look a header up however the server wrote it. A field sent twice
    // keeps its last value.
    for (const auto& field : res) reply.headers[lower(std::string(field.name_string()))] = field.value();
    reply.body = res.body();
    return reply;
}

// `io` has to come before `ws`, which is built from it and must be destroyed first.
struct WsClient::Impl {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
};

// A failed TCP connection throws, but a refused upgrade does not: it leaves connected() false so
// the test can check the status.
WsClient::WsClient(std::uint16_t port, const Headers& headers, const std::string& target)
    : impl_(std::make_unique<Impl>()) {
    impl_->ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    std::string host = "127.0.0.1:" + std::to_string(port);
    if (auto it = headers.find("Host"); it != headers.end()) host = it->second;
    // Captures `headers` by copy because the stream stores the decorator. Host is left out here
    // since the handshake takes it as an argument.
    impl_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) {
            if (name != "Host") req.set(name, value);
        }
    }));
    websocket::response_type res;
    beast::error_code ec;
    impl_->ws.handshake(res, host, target, ec);
    status_ = static_cast<int>(res.result_int());
    connected_ = !ec;
    // Raises Beast's default limit of 16 MiB to 64 MiB; a larger message fails the read and ends
    // the client's use for reading.
    impl_->ws.read_message_max(64u * 1024u * 1024u);
}

// Shuts the TCP connection down without a WebSocket closing handshake, so the server sees the
// stream end with no close frame.
WsClient::~WsClient() {
    if (connected_) {
        beast::error_code ignored;
        impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    }
}

void WsClient::send(const nlohmann::json& frame) { send_text(frame.dump()); }

void WsClient::send_text(const std::string& text) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
}

std::optional<std::pair<std::string, bool>> WsClient::read_frame(std::chrono::milliseconds timeout) {
    // Asio's blocking reads poll without a limit, so the limit is an asynchronous read
    // run for at most `timeout`; one that times out leaves the client closed.
    if (broken_) return std::nullopt;
    beast::flat_buffer buffer;
    beast::error_code ec;
    bool done = false;
    impl_->ws.async_read(buffer, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    // An io_context that ran out of work stays stopped, and run_for() would return at once without
    // this.
    impl_->io.restart();
    impl_->io.run_for(timeout);
    if (!done) {
        beast::error_code ignored;
        impl_->ws.next_layer().cancel(ignored);
        impl_->io.restart();
        // Lets the cancelled read's handler run before returning, since it writes to `ec` and
        // `done` on this stack frame.
        impl_->io.run();
        broken_ = true;
        return std::nullopt;
    }
    if (ec) {
        broken_ = true;
        return std::nullopt;
    }
    return std::pair(beast::buffers_to_string(buffer.data()), impl_->ws.got_binary());
}

std::optional<nlohmann::json> WsClient::receive(std::chrono::milliseconds timeout) {
    auto frame = read_frame(timeout);
    if (!frame) return std::nullopt;
    if (frame->second) return decode_binary_event(frame->first);
    return nlohmann::json::parse(frame->first);
}

// A binary frame met here is consumed, so a later read does not see it.
std::optional<std::string> WsClient::receive_text(std::chrono::milliseconds timeout) {
    auto frame = read_frame(timeout);
    if (!frame || frame->second) return std::nullopt;
    return std::move(frame->first);
}

// The timeout applies to each frame, not to the whole call, so a stream of events prolongs the
// wait. Skipped frames are discarded.
nlohmann::json WsClient::call(const std::string& cmd, const nlohmann::json& args, int id) {
    send({{"id", id}, {"cmd", cmd}, {"args", args}});
    while (auto frame = receive()) {
        if (frame->contains("id") && (*frame)["id"] == id) return *frame;
    }
    return nlohmann::json{{"error", "no reply"}};
}

// Layout: a length byte, the name, a two-byte big-endian id length, the id, then data to the end.
// With a name of 3 bytes, `at` is 4; with an id of 2 bytes, the id starts at 6 and the data at 8.
// A frame too short for its lengths throws std::out_of_range.
nlohmann::json decode_binary_event(const std::string& bytes) {
    const std::size_t name_length = static_cast<unsigned char>(bytes.at(0));
    const std::string name = bytes.substr(1, name_length);
    const std::size_t at = 1 + name_length;
    const std::size_t id_length = (static_cast<unsigned char>(bytes.at(at)) << 8) |
                                  static_cast<unsigned char>(bytes.at(at + 1));
    const std::string id = bytes.substr(at + 2, id_length);
    // The data stays raw bytes inside a JSON string: read it back with get<std::string>().
    return {{"event", name}, {"payload", {{"id", id}, {"data", bytes.substr(at + 2 + id_length)}}}};
}

Headers valid_headers(std::uint16_t port, const std::string& secret) {
    return {{"Authorization", "Bearer " + secret},
            {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
}

}  // namespace tavrino::test
