#include "bridge/server.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/range/iterator_range.hpp>
#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "bridge/security.h"
#include "bridge/send_queue.h"
#include "lib/json_text.h"

namespace tavrino::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

namespace {
constexpr std::size_t kMaxFrameBytes = 64u * 1024u * 1024u;
constexpr std::size_t kMaxRequestBodyBytes = 64u * 1024u;
// Arguments are flat objects of texts and numbers; deeper nesting only serves to exhaust
// the stack of whatever walks the tree recursively.
constexpr int kMaxFrameDepth = 64;
constexpr auto kHttpReadTimeout = std::chrono::seconds(30);
// Pause after a failed accept (out of descriptors, say): the failing connection stays
// queued and the listener stays ready, so retrying at once would only spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// How much of a page's frames the system itself may hold on the way out. Left to itself
// it grows to megabytes, all of which a reply would have to wait behind once the page
// reads again; what is not in the system is in our queue, where replies go first.
constexpr int kPageSendBuffer = 32 * 1024;
// How long an answer to a request we could not read waits for the rest of that request
// before closing, so that closing does not reset the connection under the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
}  // namespace

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
    Impl(asio::io_context& io, ServerOptions opts, CommandSink sink, EventHub& h)
        : io(io), acceptor(asio::make_strand(io)), options(std::move(opts)), commands(std::move(sink)), hub(h) {}

    void accept();
    void on_accept(beast::error_code ec, tcp::socket socket);
    // After a failed accept, or at the cap: tries again in a while.
    void accept_later();
    // Exactly one Host field, naming us.
    [[nodiscard]] bool host_ok(const Request& req) const;
    [[nodiscard]] bool authorised(const Request& req) const;
    [[nodiscard]] Response respond(const Request& req) const;
    [[nodiscard]] Response plain(const Request& req, http::status status,
                                 std::string_view body) const;
    [[nodiscard]] const EmbeddedAsset* find_asset(std::string_view path) const;
    // A connection of `page` opened or closed. When the last one closes, the page has
    // `page_grace` to come back before it is reported gone.
    void page_opened(const std::string& page);
    void page_closed(const std::string& page);

    asio::io_context& io;
    tcp::acceptor acceptor;
    ServerOptions options;
    CommandSink commands;
    EventHub& hub;
    std::uint16_t port = 0;
    asio::steady_timer retry_timer{acceptor.get_executor()};
    std::atomic<std::size_t> open_connections = 0;

    struct PagePresence {
        int connections = 0;
        // Bumped on every open and close, so that a grace timer that has been overtaken
        // by either knows it.
        std::uint64_t generation = 0;
        std::shared_ptr<asio::steady_timer> grace;
    };
    std::mutex pages_mutex;
    std::map<std::string, PagePresence> pages;
};

namespace {

// Held by a connection for as long as it is open: counts it against the cap.
class ConnectionSlot {
public:
    explicit ConnectionSlot(std::shared_ptr<BridgeServer::Impl> server)
        : server_(std::move(server)) {}
    ~ConnectionSlot() { --server_->open_connections; }
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;

private:
    std::shared_ptr<BridgeServer::Impl> server_;
};

// One page's command channel. A WebSocket allows a single write in flight; what waits
// for it waits in a SendQueue, replies ahead of events.
class WsSession : public FrameSink, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server,
              std::unique_ptr<ConnectionSlot> slot)
        : ws_(std::move(socket)), server_(std::move(server)), slot_(std::move(slot)) {}

    void run(Request req) {
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(
            asio::socket_base::send_buffer_size(kPageSendBuffer), ignored);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxFrameBytes);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::server, "tavrino");
        }));
        page_ = page_id_from_target(req.target());
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            // Counted open before anything can close it: nothing is sent to it before the
            // hub knows it, and nothing read before read().
            if (!self->page_.empty()) self->server_->page_opened(self->page_);
            self->accepted_ = true;
            self->server_->hub.add(self);
            self->read();
        });
    }

    void send_frame(Frame frame) override {
        const std::size_t size = frame.bytes->size();
        queue_.announce(size);
        asio::post(ws_.get_executor(),
                   [self = shared_from_this(), frame = std::move(frame), size]() mutable {
                       self->queue_.arrived(size);
                       self->enqueue(std::move(frame), Lane::event);
                   });
    }

    [[nodiscard]] bool has_room() const override { return !closed_ && queue_.has_room(); }

private:
    enum class Lane { reply, event };

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->close();
                return;
            }
            if (self->ws_.got_text()) {
                self->handle(beast::buffers_to_string(self->buffer_.data()));
            }
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }

    void close() {
        if (closed_.exchange(true)) return;
        queue_.clear();
        server_->hub.remove(this);
        if (accepted_ && !page_.empty()) server_->page_closed(page_);
    }

    // On the session's strand.
    void enqueue(Frame frame, Lane lane) {
        if (closed_) return;
        const auto pushed = lane == Lane::reply ? queue_.push_reply(std::move(frame))
                                                : queue_.push_event(std::move(frame));
        if (pushed == SendQueue::Push::overflow) {
            // Even what cannot be dropped piles up: the page is gone in all but name. It
            // reconnects when it wakes and starts from the present.
            close();
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            return;
        }
        if (!writing_) write();
    }

    void write() {
        auto next = queue_.take();
        if (!next) {
            writing_ = false;
            return;
        }
        writing_ = true;
        current_ = std::move(*next);
        ws_.binary(current_.binary);
        ws_.async_write(asio::buffer(*current_.bytes),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->close();
                                return;
                            }
                            self->current_ = {};
                            if (self->queue_.written()) self->server_->hub.notify_room();
                            self->write();
                        });
    }

    void reply(const json& id, Result<json> result) {
        json frame = {{"id", id}, {"ok", result.has_value()}};
        if (result) {
            frame["value"] = std::move(*result);
        } else {
            frame["error"] = std::move(result.error());
        }
        asio::post(ws_.get_executor(),
                   [self = shared_from_this(),
                    text = std::make_shared<const std::string>(to_json_text(frame))]() mutable {
                       self->enqueue({std::move(text), false}, Lane::reply);
                   });
    }

    void handle(const std::string& text) {
        auto parsed = parse_json_bounded(text, kMaxFrameDepth);
        const json& message = parsed.value;
        if (message.is_discarded() || !message.is_object()) return;  // no id to answer to
        auto id = message.find("id");
        if (id == message.end() || !id->is_number()) return;
        if (parsed.too_deep) {
            reply(*id, fail("quadro inválido: JSON aninhado em mais de " +
                            std::to_string(kMaxFrameDepth) + " níveis"));
            return;
        }
        auto cmd = message.find("cmd");
        if (cmd == message.end() || !cmd->is_string()) {
            reply(*id, fail("quadro inválido: falta o nome do comando (`cmd`)"));
            return;
        }
        static const json kNoArgs;
        auto args = message.find("args");
        server_->commands(
            cmd->get_ref<const std::string&>(), args == message.end() ? kNoArgs : *args, page_,
            [self = shared_from_this(), id = *id](Result<json> result) {
                self->reply(id, std::move(result));
            });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<BridgeServer::Impl> server_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    SendQueue queue_;
    Frame current_;
    bool writing_ = false;
    std::atomic<bool> closed_ = false;
    // The page this connection belongs to ("" for none), and whether it was counted open.
    std::string page_;
    bool accepted_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server,
                std::unique_ptr<ConnectionSlot> slot)
        : stream_(std::move(socket)), server_(std::move(server)), slot_(std::move(slot)) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(kMaxRequestBodyBytes);
        stream_.expires_after(kHttpReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_read(ec);
                         });
    }

private:
    void on_read(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            // Said rather than hung up on, so that the client knows why.
            Request unread;
            unread.version(11);
            auto response = std::make_shared<Response>(server_->plain(
                unread, http::status::request_header_fields_too_large,
                "Cabeçalhos grandes demais.\n"));
            response->keep_alive(false);
            http::async_write(stream_, *response,
                              [self = shared_from_this(), response](beast::error_code,
                                                                    std::size_t) {
                                  self->linger();
                              });
            return;
        }
        if (ec) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        Request req = parser_->release();
        const auto& impl = *server_;
        const bool upgrade = websocket::is_upgrade(req);
        if (upgrade && impl.host_ok(req) && target_path(req.target()) == "/bridge" &&
            impl.authorised(req)) {
            auto origin = req.find(http::field::origin);
            std::optional<std::string_view> origin_value;
            if (origin != req.end()) origin_value = origin->value();
            if (origin_allowed(origin_value, impl.port)) {
                stream_.expires_never();
                std::make_shared<WsSession>(stream_.release_socket(), server_, std::move(slot_))
                    ->run(std::move(req));
                return;
            }
        }
        auto response = std::make_shared<Response>(impl.respond(req));
        const bool keep_alive = response->keep_alive() && !upgrade;
        response->keep_alive(keep_alive);
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response, keep_alive](beast::error_code ec,
                                                                            std::size_t) {
                              if (ec || !keep_alive) {
                                  beast::error_code ignored;
                                  self->stream_.socket().shutdown(tcp::socket::shutdown_send,
                                                                  ignored);
                                  return;
                              }
                              self->read();
                          });
    }

    // The answer is out but the request was not read to its end; closing now would make
    // the system reset the connection, which can destroy the answer before the client has
    // read it. So the rest is read and thrown away first, for a short while at most.
    void linger() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) self->drain();
                                });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<BridgeServer::Impl> server_;
    std::unique_ptr<ConnectionSlot> slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::array<char, 4096> scratch_;
};

}  // namespace

void BridgeServer::Impl::accept() {
    if (!acceptor.is_open()) return;
    if (open_connections >= kMaxConnections) {
        accept_later();
        return;
    }
    acceptor.async_accept(asio::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                              self->on_accept(ec, std::move(socket));
                          });
}

void BridgeServer::Impl::accept_later() {
    retry_timer.expires_after(kAcceptRetryDelay);
    retry_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->accept();
    });
}

void BridgeServer::Impl::on_accept(beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
        accept_later();
        return;
    }
    ++open_connections;
    auto slot = std::make_unique<ConnectionSlot>(shared_from_this());
    std::make_shared<HttpSession>(std::move(socket), shared_from_this(), std::move(slot))->read();
    accept();
}

bool BridgeServer::Impl::host_ok(const Request& req) const {
    // Two Host fields could be read differently by us and by whatever stands in between.
    return req.count(http::field::host) == 1 && host_allowed(req[http::field::host], port);
}

bool BridgeServer::Impl::authorised(const Request& req) const {
    // A cookie of our name set by a page on another loopback port may come first, and
    // more than one Cookie field may come: ours is good wherever it is.
    const std::string name = cookie_name(port);
    bool found = false;
    for (const auto& header : boost::make_iterator_range(req.equal_range(http::field::cookie))) {
        for (const std::string& value : cookie_values(header.value(), name)) {
            found = constant_time_equals(value, options.secret) || found;
        }
    }
    if (found) return true;
    if (auto header = req.find(http::field::authorization); header != req.end()) {
        auto token = bearer_token(header->value());
        if (token && constant_time_equals(*token, options.secret)) return true;
    }
    return false;
}

Response BridgeServer::Impl::plain(const Request& req, http::status status,
                                   std::string_view body) const {
    Response res{status, req.version()};
    res.set(http::field::server, "tavrino");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", content_security_policy(port));
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(req.keep_alive());
    res.body() = std::string(body);
    res.prepare_payload();
    return res;
}

const EmbeddedAsset* BridgeServer::Impl::find_asset(std::string_view path) const {
    if (path == "/") path = "/index.html";
    for (const EmbeddedAsset& asset : options.assets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

Response BridgeServer::Impl::respond(const Request& req) const {
    if (req.count(http::field::host) > 1) {
        Response res = plain(req, http::status::bad_request, "Host repetido.\n");
        res.keep_alive(false);
        return res;
    }
    if (!host_ok(req)) return plain(req, http::status::forbidden, "Host não permitido.\n");
    const std::string_view path = target_path(req.target());
    if (websocket::is_upgrade(req)) {
        if (path != "/bridge") return plain(req, http::status::not_found, "Não encontrado.\n");
        if (!authorised(req)) return plain(req, http::status::unauthorized, "Acesso negado.\n");
        return plain(req, http::status::forbidden, "Origem não permitida.\n");
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        Response res = plain(req, http::status::method_not_allowed, "Método não permitido.\n");
        res.set(http::field::allow, "GET, HEAD");
        return res;
    }
    // Trade the secret, or a ticket, for a cookie and drop it from the address bar and
    // history.
    auto let_in = [&] {
        Response res = plain(req, http::status::see_other, "");
        res.set(http::field::location, redirect_location(path));
        res.set(http::field::set_cookie, cookie_name(port) + "=" + options.secret +
                                             "; HttpOnly; SameSite=Strict; Path=/");
        return res;
    };
    if (auto token = query_param(req.target(), "token")) {
        if (!constant_time_equals(*token, options.secret)) {
            return plain(req, http::status::unauthorized, "Acesso negado.\n");
        }
        return let_in();
    }
    if (auto ticket = query_param(req.target(), "ticket")) {
        if (!options.tickets || !options.tickets->redeem(*ticket)) {
            return plain(req, http::status::unauthorized,
                         "Acesso negado: este endereço de acesso já foi usado ou expirou. Use "
                         "\"Abrir no navegador\" no ícone do Tavrino.\n");
        }
        return let_in();
    }
    if (!authorised(req)) {
        return plain(req, http::status::unauthorized,
                     "Acesso negado: abra o endereço que o tavrino mostrou ao iniciar.\n");
    }
    const EmbeddedAsset* asset = find_asset(path);
    if (asset == nullptr) return plain(req, http::status::not_found, "Não encontrado.\n");

    Response res = plain(req, http::status::ok, "");
    res.set(http::field::content_type, asset->content_type);
    if (path.starts_with("/assets/")) {
        // Build output under /assets carries a content hash in its name.
        res.set(http::field::cache_control, "private, max-age=31536000, immutable");
    }
    if (req.method() == http::verb::head) {
        res.content_length(asset->data.size());
    } else {
        res.body() = std::string(asset->data);
        res.prepare_payload();
    }
    return res;
}

void BridgeServer::Impl::page_opened(const std::string& page) {
    {
        std::lock_guard<std::mutex> lock(pages_mutex);
        PagePresence& presence = pages[page];
        ++presence.connections;
        ++presence.generation;
        if (presence.grace) presence.grace->cancel();
        presence.grace.reset();
    }
    if (options.page_opened) options.page_opened(page);
}

void BridgeServer::Impl::page_closed(const std::string& page) {
    std::lock_guard<std::mutex> lock(pages_mutex);
    auto it = pages.find(page);
    if (it == pages.end()) return;
    PagePresence& presence = it->second;
    ++presence.generation;
    if (--presence.connections > 0) return;
    if (!options.page_gone) {
        pages.erase(it);
        return;
    }
    presence.grace = std::make_shared<asio::steady_timer>(io, options.page_grace);
    presence.grace->async_wait([self = shared_from_this(), page, generation = presence.generation](
                                   beast::error_code ec) {
        if (ec) return;
        {
            std::lock_guard<std::mutex> relock(self->pages_mutex);
            auto found = self->pages.find(page);
            if (found == self->pages.end() || found->second.generation != generation) return;
            self->pages.erase(found);
        }
        self->options.page_gone(page);
    });
}

BridgeServer::BridgeServer(asio::io_context& io, ServerOptions options, CommandSink commands,
                           EventHub& hub)
    : impl_(std::make_shared<Impl>(io, std::move(options), std::move(commands), hub)) {}

BridgeServer::~BridgeServer() { stop(); }

Result<std::uint16_t> BridgeServer::listen() {
    auto bind = [this](std::uint16_t port) -> Status {
        beast::error_code ec;
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        impl_->acceptor.open(endpoint.protocol(), ec);
        if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) impl_->acceptor.bind(endpoint, ec);
        if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            beast::error_code ignored;
            impl_->acceptor.close(ignored);
            return fail("não foi possível escutar em 127.0.0.1:" + std::to_string(port) + ": " +
                        ec.message());
        }
        return {};
    };
    const ServerOptions& options = impl_->options;
    Status bound = bind(options.port != 0 ? options.port : options.preferred_port);
    if (!bound && options.port == 0 && options.preferred_port != 0) bound = bind(0);
    TAVRINO_TRY(bound);
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::post(impl_->acceptor.get_executor(), [impl = impl_]() { impl->accept(); });
    return impl_->port;
}

void BridgeServer::stop() {
    asio::post(impl_->acceptor.get_executor(), [impl = impl_]() {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->retry_timer.cancel();
    });
}

}  // namespace tavrino::bridge
