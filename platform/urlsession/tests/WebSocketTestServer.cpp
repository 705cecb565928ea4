#include "WebSocketTestServer.h"

#include "LoopbackHTTPSServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sys/socket.h>

#include <algorithm>

namespace nvk::test {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

struct WebSocketTestServer::State {
    std::vector<WebSocketScript> scripts;
    net::io_context io;
    net::ssl::context ssl{net::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::thread listener;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<WebSocketConnectionRecord> records;
    std::vector<int> sockets;
    std::vector<std::thread> threads;

    void update(std::size_t index, const std::function<void(WebSocketConnectionRecord&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(records[index]);
        }
        changed.notify_all();
    }

    void accept() {
        for (;;) {
            beast::error_code error;
            tcp::socket socket(io);
            acceptor.accept(socket, error);
            std::lock_guard lock(mutex);
            if (stopping || error) return;
            const std::size_t index = records.size();
            records.emplace_back();
            sockets.push_back(socket.native_handle());
            threads.emplace_back([this, index, socket = std::move(socket)]() mutable { serve(index, std::move(socket)); });
        }
    }

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void serve(std::size_t index, tcp::socket socket) {
        const auto& script = scripts[std::min(index, scripts.size() - 1)];
        beast::error_code error;
        websocket::stream<net::ssl::stream<tcp::socket>> ws(std::move(socket), ssl);
        ws.next_layer().handshake(net::ssl::stream_base::server, error);
        beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        if (!error) http::read(ws.next_layer(), buffer, upgrade, error);
        if (error) return update(index, [](auto& record) { record.ended = true; });
        update(index, [&](auto& record) {
            record.target = std::string(upgrade.target());
            for (const auto& field : upgrade) record.headers[std::string(field.name_string())] = std::string(field.value());
        });
        if (script.upgradeStatus != 101) {
            http::response<http::string_body> refusal{static_cast<http::status>(script.upgradeStatus), 11};
            refusal.body() = "refused";
            refusal.prepare_payload();
            http::write(ws.next_layer(), refusal, error);
            return update(index, [](auto& record) { record.ended = true; });
        }
        ws.control_callback([this, index](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) update(index, [](auto& record) { ++record.pings; });
        });
        ws.accept(upgrade, error);
        for (const auto& message : script.onOpen) {
            if (error) break;
            ws.text(true);
            ws.write(net::buffer(message), error);
        }
        if (!error && !script.rawAfterOpen.empty()) net::write(ws.next_layer(), net::buffer(script.rawAfterOpen), error);
        if (!error && script.closeAfterOpen) {
            ws.close(websocket::close_reason(*script.closeAfterOpen), error);
            // Reads until the peer's close frame answers ours.
            while (!error) ws.read(buffer, error);
            return update(index, [](auto& record) { record.ended = true; });
        }
        if (!error && script.dropAfterOpen) {
            beast::error_code ignored;
            ws.next_layer().next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            return update(index, [](auto& record) { record.ended = true; });
        }
        if (!error && !script.reads) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stopping; });
            lock.unlock();
            return update(index, [](auto& record) { record.ended = true; });
        }
        while (!error) {
            buffer.consume(buffer.size());
            ws.read(buffer, error);
            if (error) break;
            const std::string text = beast::buffers_to_string(buffer.data());
            update(index, [&](auto& record) { record.messages.push_back(text); });
            if (script.replies) {
                for (const auto& reply : script.replies(text)) {
                    ws.text(true);
                    ws.write(net::buffer(reply), error);
                    if (error) break;
                }
            }
        }
        const auto closeCode = ws.reason().code;
        update(index, [&](auto& record) {
            if (error == websocket::error::closed) record.closeCode = static_cast<std::uint16_t>(closeCode);
            record.ended = true;
        });
    }
};

WebSocketTestServer::WebSocketTestServer(std::vector<WebSocketScript> scripts, const std::string& certificate)
    : state_(std::make_shared<State>()) {
    state_->scripts = std::move(scripts);
    if (state_->scripts.empty()) state_->scripts.emplace_back();
    const std::string directory = LoopbackHTTPSServer::certificateDirectory();
    state_->ssl.use_certificate_chain_file(directory + "/" + certificate + ".pem");
    state_->ssl.use_private_key_file(directory + "/" + certificate + ".key", net::ssl::context::pem);
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    state_->listener = std::thread([state = state_.get()] { state->accept(); });
}

WebSocketTestServer::~WebSocketTestServer() { stop(); }

void WebSocketTestServer::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping && !state_->listener.joinable()) return;
        state_->stopping = true;
        ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
        for (const int socket : state_->sockets) ::shutdown(socket, SHUT_RDWR);
    }
    state_->changed.notify_all();
    if (state_->listener.joinable()) state_->listener.join();
    {
        std::lock_guard lock(state_->mutex);
        threads.swap(state_->threads);
    }
    for (auto& thread : threads) thread.join();
}

std::string WebSocketTestServer::url(const std::string& path) const {
    return "wss://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<WebSocketConnectionRecord> WebSocketTestServer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

bool WebSocketTestServer::waitUntil(const std::function<bool(const std::vector<WebSocketConnectionRecord>&)>& ready,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return ready(state_->records); });
}

}  // namespace nvk::test
