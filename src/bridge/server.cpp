#include "bridge/server.h"

#include <deque>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bridge/event_hub.h"
#include "bridge/security.h"
#include "lib/dispatcher.h"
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
}  // namespace

struct BridgeServer::Impl : std::enable_shared_from_this<BridgeServer::Impl> {
    Impl(asio::io_context& io, ServerOptions opts, Dispatcher& d, EventHub& h)
        : io(io), acceptor(asio::make_strand(io)), options(std::move(opts)), dispatcher(d), hub(h) {}

    void accept();
    [[nodiscard]] bool authorised(const Request& req) const;
    [[nodiscard]] Response respond(const Request& req) const;
    [[nodiscard]] Response plain(const Request& req, http::status status,
                                 std::string_view body) const;
    [[nodiscard]] const EmbeddedAsset* find_asset(std::string_view path) const;

    asio::io_context& io;
    tcp::acceptor acceptor;
    ServerOptions options;
    Dispatcher& dispatcher;
    EventHub& hub;
    std::uint16_t port = 0;
};

namespace {

// One page's command channel. Replies and events share one write queue, as a
// WebSocket allows a single write in flight.
class WsSession : public FrameSink, public std::enable_shared_from_this<WsSession> {
public:
    WsSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server)
        : ws_(std::move(socket)), server_(std::move(server)) {}

    void run(Request req) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxFrameBytes);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(http::field::server, "tavrino");
        }));
        ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            self->server_->hub.add(self);
            self->read();
        });
    }

    void send_frame(Frame frame) override {
        asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() {
            if (self->closed_) return;
            self->queue_.push_back(frame);
            if (self->queue_.size() == 1) self->write();
        });
    }

private:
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
        closed_ = true;
        queue_.clear();
        server_->hub.remove(this);
    }

    void write() {
        ws_.binary(queue_.front().binary);
        ws_.async_write(asio::buffer(*queue_.front().bytes),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->close();
                                return;
                            }
                            if (!self->queue_.empty()) self->queue_.pop_front();
                            if (!self->queue_.empty()) self->write();
                        });
    }

    void reply(const json& id, Result<json> result) {
        json frame = {{"id", id}, {"ok", result.has_value()}};
        if (result) {
            frame["value"] = std::move(*result);
        } else {
            frame["error"] = std::move(result.error());
        }
        send_frame({std::make_shared<const std::string>(to_json_text(frame)), false});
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
        server_->dispatcher.dispatch(
            cmd->get_ref<const std::string&>(), args == message.end() ? kNoArgs : *args,
            [self = shared_from_this(), id = *id](Result<json> result) {
                self->reply(id, std::move(result));
            });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<BridgeServer::Impl> server_;
    beast::flat_buffer buffer_;
    std::deque<Frame> queue_;
    bool closed_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<BridgeServer::Impl> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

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
        if (ec) {
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        Request req = parser_->release();
        const auto& impl = *server_;
        const bool upgrade = websocket::is_upgrade(req);
        if (upgrade && host_allowed(req[http::field::host], impl.port) &&
            target_path(req.target()) == "/bridge" && impl.authorised(req)) {
            auto origin = req.find(http::field::origin);
            std::optional<std::string_view> origin_value;
            if (origin != req.end()) origin_value = origin->value();
            if (origin_allowed(origin_value, impl.port)) {
                stream_.expires_never();
                std::make_shared<WsSession>(stream_.release_socket(), server_)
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

    beast::tcp_stream stream_;
    std::shared_ptr<BridgeServer::Impl> server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void BridgeServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](
                                                     beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
        if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->read();
        self->accept();
    });
}

bool BridgeServer::Impl::authorised(const Request& req) const {
    if (auto header = req.find(http::field::cookie); header != req.end()) {
        auto value = cookie_value(header->value(), cookie_name(port));
        if (value && constant_time_equals(*value, options.secret)) return true;
    }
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
    if (!host_allowed(req[http::field::host], port)) {
        return plain(req, http::status::forbidden, "Host não permitido.\n");
    }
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
    if (auto token = query_param(req.target(), "token")) {
        if (!constant_time_equals(*token, options.secret)) {
            return plain(req, http::status::unauthorized, "Acesso negado.\n");
        }
        // Trade the secret for a cookie and drop it from the address bar and history.
        Response res = plain(req, http::status::see_other, "");
        res.set(http::field::location, path.empty() ? "/" : std::string(path));
        res.set(http::field::set_cookie, cookie_name(port) + "=" + options.secret +
                                             "; HttpOnly; SameSite=Strict; Path=/");
        return res;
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

BridgeServer::BridgeServer(asio::io_context& io, ServerOptions options, Dispatcher& dispatcher,
                           EventHub& hub)
    : impl_(std::make_shared<Impl>(io, std::move(options), dispatcher, hub)) {}

BridgeServer::~BridgeServer() { stop(); }

Result<std::uint16_t> BridgeServer::listen() {
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), impl_->options.port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return fail("não foi possível escutar em 127.0.0.1:" +
                    std::to_string(impl_->options.port) + ": " + ec.message());
    }
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::post(impl_->acceptor.get_executor(), [impl = impl_]() { impl->accept(); });
    return impl_->port;
}

void BridgeServer::stop() {
    asio::post(impl_->acceptor.get_executor(), [impl = impl_]() {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
}

}  // namespace tavrino::bridge
