#pragma once
// A bare TCP client for servers whose exact bytes matter: what is sent goes out as given
// (or not at all), and what comes back is everything until the server closes.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::test {

class RawConnection {
  public:
    explicit RawConnection(std::uint16_t port) : socket_(io_) {
        boost::system::error_code ec;
        socket_.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
        connected_ = !ec;
    }

    [[nodiscard]] bool connected() const { return connected_; }

    void send(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    }

    // Half-closes: the server sees the end of the request stream.
    void close_sending() {
        boost::system::error_code ec;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
    }

    // The next bytes the server sends; empty when none come in time.
    std::string read_some(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string data(65536, '\0');
        std::size_t got = 0;
        socket_.async_read_some(boost::asio::buffer(data),
                                [&got](boost::system::error_code, std::size_t n) { got = n; });
        io_.restart();
        io_.run_for(limit);
        if (!io_.stopped()) {
            boost::system::error_code ec;
            socket_.cancel(ec);
            io_.restart();
            io_.run();
        }
        data.resize(got);
        return data;
    }

    // Everything the server sends until it closes; nothing when it has not closed in time.
    std::optional<std::string> read_to_end(
        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string data;
        bool done = false;
        boost::asio::async_read(socket_, boost::asio::dynamic_buffer(data),
                                [&done](boost::system::error_code, std::size_t) { done = true; });
        io_.restart();
        io_.run_for(limit);
        if (!done) {
            boost::system::error_code ec;
            socket_.cancel(ec);
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        return data;
    }

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    bool connected_ = false;
};

// One request on a fresh connection and the whole answer; empty when the connection
// failed or the server did not close in time.
inline std::string raw_exchange(std::uint16_t port, std::string_view request) {
    RawConnection connection(port);
    if (!connection.connected()) return {};
    connection.send(request);
    return connection.read_to_end().value_or(std::string());
}

// Our own Host field for a loopback server on `port`, with its line end.
inline std::string host_line(std::uint16_t port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// A request with nothing but the request line and our own Host field.
inline std::string request_to(std::uint16_t port, std::string_view target = "/",
                              std::string_view method = "GET") {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n" + host_line(port) +
           "\r\n";
}

// Whether a connection to the port on 127.0.0.1 is accepted.
inline bool port_answers(std::uint16_t port) { return RawConnection(port).connected(); }

// A port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// The whole response the preview server gives to a successful request.
inline std::string ok_response(const std::string& type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

}  // namespace tavrino::test
