#include "commands/preview/static_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/preview/static_request.h"
#include "platform/path_text.h"
#include "platform/read_only_file.h"
#include "platform/socket_handle.h"

namespace tavrino::preview {
namespace fs = std::filesystem;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// One read of at most this much is all a request gets.
constexpr std::size_t kRequestBytes = 4096;
// Files up to this size are read whole before answering, so that a read error can still
// be answered with 404, and go out with the header in one write. Larger ones are sent
// by the system straight from the file after the header.
constexpr std::size_t kWholeFileLimit = 64 * 1024;
// At most this much per call to the system's file sending, so one large file cannot keep
// a thread from its other connections for long.
constexpr std::size_t kSendSlice = 1024 * 1024;
// Answers up to this size fit the first segment and need no help going out.
constexpr std::size_t kSmallAnswer = 8 * 1024;
// How long a closing connection waits for the rest of a request it did not read.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Pause after a failed accept (out of descriptors, say), so a failing accept does not spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

struct Site {
    fs::path root;
    std::chrono::milliseconds idle_timeout;
    // The port we listen on: requests must name it in their Host field.
    std::uint16_t port;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(tcp::socket socket, std::shared_ptr<const Site> site)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), site_(std::move(site)) {}

    void start() {
        error_code ec;
        // Reads and writes are tried at once and only wait when they cannot go on.
        socket_.non_blocking(true, ec);
        // The request has usually arrived by the time the connection is accepted; it is
        // then answered straight away, with no wait and no timer.
        const std::size_t n = socket_.read_some(asio::buffer(request_), ec);
        if (ec != asio::error::would_block) {
            on_request(ec, n);
            return;
        }
        keep_watch();
        socket_.async_read_some(
            asio::buffer(request_),
            [self = shared_from_this()](error_code read_error, std::size_t got) {
                self->on_request(read_error, got);
            });
    }

  private:
    enum class After { finish, send_file };

    // Before every wait: the connection is closed if the wait makes no progress for the
    // idle time. One timer serves the whole connection; each wait only moves the deadline.
    void keep_watch() {
        deadline_ = Clock::now() + site_->idle_timeout;
        if (!watching_) {
            watching_ = true;
            watch();
        }
    }

    void watch() {
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->closed_) return;
            if (Clock::now() >= self->deadline_) {
                self->close();
                return;
            }
            self->watch();
        });
    }

    void on_request(error_code ec, std::size_t n) {
        if (ec || n == 0) {  // nothing arrived: no answer
            close();
            return;
        }
        const std::string_view received(request_.data(), n);
        // A request that does not end right after its header, or that did not fit, has
        // bytes left unread; they are drained before closing (see finish()).
        unread_left_ = n == request_.size() || !received.ends_with("\r\n\r\n");

        // Only requests addressed to us by our own name are served: a web page that
        // rebinds a name of its own to 127.0.0.1 reaches this port too, but cannot make
        // the browser send our name as the host.
        switch (check_host(received, site_->port)) {
            case HostCheck::ours:
                break;
            case HostCheck::repeated:
                send(asio::buffer(kBadRequest));
                return;
            case HostCheck::foreign:
                send(asio::buffer(kForbidden));
                return;
        }
        const RequestLine line = parse_request_line(received);
        if (line.method != "GET" && line.method != "HEAD") {
            send(asio::buffer(kMethodNotAllowed));
            return;
        }
        const bool head_only = line.method == "HEAD";
        const Route route = route_request(site_->root, decode_target(line.target));
        if (route.outcome == RouteOutcome::forbidden) {
            send(asio::buffer(kForbidden));
            return;
        }
        if (route.outcome == RouteOutcome::not_found) {
            send(asio::buffer(kNotFound));
            return;
        }
        auto file = platform::ReadOnlyFile::open(route.file);
        if (!file) {
            send(asio::buffer(kNotFound));
            return;
        }
        const std::string_view type = content_type_for(platform::path_bytes(route.file.filename()));

        if (head_only) {
            write_header(type, file->size());
            send(asio::buffer(header_.data(), header_length_));
            return;
        }
        if (file->size() <= kWholeFileLimit) {
            if (!read_whole(*file)) {
                send(asio::buffer(kNotFound));
                return;
            }
            if (body_.size() > kSmallAnswer) send_at_once();
            write_header(type, body_.size());
            send(asio::buffer(header_.data(), header_length_), asio::buffer(body_));
            return;
        }
        // The length is the size at opening; a file that shrinks meanwhile ends in a
        // closed connection rather than in a wrong body.
        send_at_once();
        write_header(type, file->size());
        remaining_ = file->size();
        file_.emplace(std::move(*file));
        send(asio::buffer(header_.data(), header_length_), {}, After::send_file);
    }

    // Reads to the end, not just the size at opening, so the length sent is the length
    // read. A read that does not fill the room it was given has reached the end.
    bool read_whole(platform::ReadOnlyFile& file) {
        body_.resize(static_cast<std::size_t>(file.size()) + 1);
        std::size_t used = 0;
        while (true) {
            if (used == body_.size()) body_.resize(body_.size() * 2);
            const std::size_t room = body_.size() - used;
            auto got = file.read(std::span<char>(body_.data() + used, room));
            if (!got) return false;
            used += *got;
            if (*got < room) break;
        }
        body_.resize(used);
        return true;
    }

    // An answer of several segments is followed at once by the close; Nagle's algorithm
    // would only hold its last segment back for the client's delayed acknowledgement.
    void send_at_once() {
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
    }

    void write_header(std::string_view type, std::uint64_t length) {
        char* out = header_.data();
        auto put = [&out](std::string_view text) {
            out = std::copy(text.begin(), text.end(), out);
        };
        put("HTTP/1.1 200 OK\r\nContent-Type: ");
        put(type);
        put("\r\nContent-Length: ");
        out = std::to_chars(out, header_.data() + header_.size(), length).ptr;
        put("\r\nConnection: close\r\n\r\n");
        header_length_ = static_cast<std::size_t>(out - header_.data());
    }

    // Writes at once what the socket takes (on a fresh connection, usually everything),
    // and the rest when it has room.
    void send(asio::const_buffer first, asio::const_buffer second = {},
              After after = After::finish) {
        std::array<asio::const_buffer, 2> buffers = {first, second};
        error_code ec;
        const std::size_t written = socket_.write_some(buffers, ec);
        if (ec && ec != asio::error::would_block) {
            close();
            return;
        }
        const std::size_t from_first = std::min(written, first.size());
        buffers[0] += from_first;
        buffers[1] += written - from_first;
        if (buffers[0].size() + buffers[1].size() == 0) {
            continue_with(after);
            return;
        }
        keep_watch();
        asio::async_write(socket_, buffers,
                          [self = shared_from_this(), after](error_code write_error, std::size_t) {
                              if (write_error) {
                                  self->close();
                              } else {
                                  self->continue_with(after);
                              }
                          });
    }

    void continue_with(After after) {
        if (after == After::send_file) {
            send_file();
        } else {
            finish();
        }
    }

    void send_file() {
        while (remaining_ > 0) {
            const std::size_t slice =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kSendSlice));
            auto sent = file_->send_to_socket(socket_.native_handle(), offset_, slice);
            if (!sent || (sent->bytes == 0 && !sent->would_block)) {
                // A failed read, or a file that shrank: the body cannot be completed.
                close();
                return;
            }
            if (sent->would_block) {
                keep_watch();
                socket_.async_wait(tcp::socket::wait_write,
                                   [self = shared_from_this()](error_code ec) {
                                       if (ec) {
                                           self->close();
                                       } else {
                                           self->send_file();
                                       }
                                   });
                return;
            }
            offset_ += sent->bytes;
            remaining_ -= sent->bytes;
        }
        finish();
    }

    // The answer is out. Closing a socket that still holds unread request bytes makes
    // the system send a reset, which can destroy the answer before the client has read it;
    // so such a request is read to its end first, for a short while at most.
    void finish() {
        error_code ec;
        const std::size_t waiting = socket_.available(ec);
        if (ec || (!unread_left_ && waiting == 0)) {
            close();
            return;
        }
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        deadline_ = Clock::now() + std::min<Clock::duration>(site_->idle_timeout, kLingerTime);
        watching_ = true;
        watch();  // replaces any wait for a later deadline
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(request_),
                                [self = shared_from_this()](error_code ec, std::size_t) {
                                    if (ec) {
                                        self->close();
                                    } else {
                                        self->drain();
                                    }
                                });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        timer_.cancel();
        socket_.close(ec);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::shared_ptr<const Site> site_;
    Clock::time_point deadline_;
    bool watching_ = false;
    bool closed_ = false;
    bool unread_left_ = false;
    std::array<char, kRequestBytes> request_;
    std::array<char, 256> header_;
    std::size_t header_length_ = 0;
    std::vector<char> body_;
    std::optional<platform::ReadOnlyFile> file_;
    std::uint64_t offset_ = 0;
    std::uint64_t remaining_ = 0;
};

// Accepts connections on one context until stopped, and serves each on that context.
class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(tcp::acceptor acceptor, std::shared_ptr<const Site> site)
        : acceptor_(std::move(acceptor)),
          retry_timer_(acceptor_.get_executor()),
          site_(std::move(site)) {}

    // The stop request may come from any thread; the acceptor is only ever touched on its
    // own context, so the request is posted there.
    void watch_stop(std::stop_token stop) {
        on_stop_.emplace(std::move(stop), Closer{weak_from_this(), acceptor_.get_executor()});
    }

    void accept() {
        if (stopped_) return;
        acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

  private:
    struct Closer {
        std::weak_ptr<Listener> listener;
        asio::any_io_executor executor;
        void operator()() const {
            asio::post(executor, [listener = listener] {
                if (auto self = listener.lock()) self->stop();
            });
        }
    };

    void stop() {
        stopped_ = true;
        error_code ec;
        acceptor_.close(ec);
        retry_timer_.cancel();
    }

    void on_accept(error_code ec, tcp::socket socket) {
        if (stopped_ || ec == asio::error::operation_aborted) return;
        if (ec) {
            retry_timer_.expires_after(kAcceptRetryDelay);
            retry_timer_.async_wait([self = shared_from_this()](error_code wait_error) {
                if (!wait_error) self->accept();
            });
            return;
        }
        platform::keep_from_children(socket.native_handle());
        std::make_shared<Connection>(std::move(socket), site_)->start();
        accept();
    }

    tcp::acceptor acceptor_;
    asio::steady_timer retry_timer_;
    std::shared_ptr<const Site> site_;
    std::optional<std::stop_callback<Closer>> on_stop_;
    bool stopped_ = false;
};

std::optional<tcp::acceptor> bind_first(asio::io_context& io,
                                        std::span<const std::uint16_t> candidates) {
    for (const std::uint16_t port : candidates) {
        tcp::acceptor acceptor(io);
        error_code ec;
        acceptor.open(tcp::v4(), ec);
        if (ec) continue;
        platform::keep_from_children(acceptor.native_handle());
        // Lets a port whose earlier connections linger in TIME_WAIT be bound again; a port
        // another program listens on still refuses.
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
        if (ec) continue;
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        return acceptor;
    }
    return std::nullopt;
}

}  // namespace

Result<std::uint16_t> start_static_server(ServerRuntime& runtime,
                                          const StaticServerOptions& options,
                                          std::stop_token stop) {
    std::optional<tcp::acceptor> first = bind_first(runtime.context(0), options.candidates);
    if (!first) return fail(kStaticBindFailed);
    error_code ec;
    const std::uint16_t port = first->local_endpoint(ec).port();
    if (ec) return fail(kStaticBindFailed);

    // Every thread accepts on its own handle to the one listening socket: whichever is
    // free takes the next connection, and keeps it.
    std::vector<tcp::acceptor> acceptors;
    const auto listening = first->native_handle();
    acceptors.push_back(std::move(*first));
    for (std::size_t i = 1; i < runtime.size(); ++i) {
        auto copy = platform::duplicate_socket(listening);
        if (!copy) continue;  // fewer accepting threads, still a working server
        tcp::acceptor acceptor(runtime.context(i));
        acceptor.assign(tcp::v4(), static_cast<tcp::acceptor::native_handle_type>(*copy), ec);
        if (ec) {
            platform::close_socket_handle(*copy);
            continue;
        }
        acceptors.push_back(std::move(acceptor));
    }

    auto site = std::make_shared<const Site>(Site{options.root, options.idle_timeout, port});
    for (tcp::acceptor& acceptor : acceptors) {
        const asio::any_io_executor where = acceptor.get_executor();
        auto listener = std::make_shared<Listener>(std::move(acceptor), site);
        listener->watch_stop(stop);
        asio::post(where, [listener] { listener->accept(); });
    }
    return port;
}

}  // namespace tavrino::preview
