/*
 * Keeps a websocket to the room platform open from a background thread and carries texts between
 * it and MaproomClient. The loop in run gets a token, connects, serves until the connection ends,
 * tears the socket down and pauses, with a growing backoff after failures and short connections.
 * Only that thread runs the io_context, so the completion handlers and the Session flags they set
 * need no lock; stopping and running are shared with other threads and stay under the mutex. Other
 * threads only start it, wake it or stop it. The address helpers parse the room URL and decide
 * whether a redirect may be followed.
 */
#include "maproom/room_connection.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <variant>

#include <fmt/format.h>

#include "base/log.hpp"
#include "maproom/room_client.hpp"

namespace thevorn_overlay_lib::maproom {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// ---- addresses -------------------------------------------------------------------------------

namespace {

// Owns one libcurl URL handle; copying is off because two destructors would free the same handle.
// curl_url() gives null when memory runs out, so callers test handle before use.
struct CurlUrl {
    CURLU* handle = curl_url();
    CurlUrl() = default;
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    ~CurlUrl() { curl_url_cleanup(handle); }

    std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
        // libcurl allocates the text and curl_free must release it, hence the copy into a string
        // first. A part the URL does not have comes back as nullopt.
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    }
};

// ws and wss read as http and https, whose default ports the URL parser knows.
std::string as_http(const std::string& url) {
    if (url.starts_with("wss://")) return "https://" + url.substr(6);
    if (url.starts_with("ws://")) return "http://" + url.substr(5);
    // An http(s) address or a relative redirect such as "/room" passes unchanged, so resolve can
    // use this function on a Location header too.
    return url;
}

base::Result<RoomAddress> address_of(const CurlUrl& url) {
    const auto scheme = url.get(CURLUPART_SCHEME);
    const auto host = url.get(CURLUPART_HOST);
    const auto port = url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || (*scheme != "http" && *scheme != "https")) {
        return base::fail("URL error: unsupported room address");
    }
    RoomAddress out;
    out.scheme = *scheme == "https" ? "wss" : "ws";
    out.host = *host;
    // An IPv6 host arrives as "[::1]". The resolver and the certificate check take it without
    // brackets; host_header puts them back.
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']') {
        out.host = out.host.substr(1, out.host.size() - 2);
    }
    out.port = *port;
    out.target = url.get(CURLUPART_PATH).value_or("/");
    // The query belongs to the request target, so it is joined to the path again; a fragment is
    // not taken over.
    if (const auto query = url.get(CURLUPART_QUERY)) out.target += "?" + *query;
    return out;
}

}  // namespace

base::Result<RoomAddress> RoomAddress::parse(const std::string& url) {
    CurlUrl parsed;
    // No guessing flags are given, so a text without a scheme is refused here.
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, as_http(url).c_str(), 0) != CURLUE_OK) {
        return base::fail("URL error: invalid room address");
    }
    return address_of(parsed);
}

base::Result<RoomAddress> RoomAddress::resolve(const std::string& location) const {
    CurlUrl parsed;
    const std::string base = fmt::format("{}://{}/", scheme == "wss" ? "https" : "http", host_header());
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.handle, CURLUPART_URL, as_http(location).c_str(), 0) != CURLUE_OK) {
        return base::fail("URL error: invalid redirect");
    }
    return address_of(parsed);
}

bool RoomAddress::same_origin(const RoomAddress& other) const {
    // The target is left out on purpose of the comparison, since a redirect may change it; going
    // from wss to ws counts as another origin.
    return scheme == other.scheme && host == other.host && port == other.port;
}

std::string RoomAddress::host_header() const {
    const bool default_port = (scheme == "wss" && port == "443") || (scheme == "ws" && port == "80");
    // Only an IPv6 address has a colon in the host. Host "::1" with scheme ws and port 9000 gives
    // "[::1]:9000", while "h" with wss and 443 gives plain "h".
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return default_port ? shown : shown + ":" + port;
}

std::string room_url_of_origin(const std::string& origin) {
    if (origin.starts_with("https://")) return "wss://" + origin.substr(8) + "/ws";
    if (origin.starts_with("http://")) return "ws://" + origin.substr(7) + "/ws";
    return origin + "/ws";
}

// ---- the thread ------------------------------------------------------------------------------

namespace {

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// A header value may not carry control characters (a token with a line break would add
// headers of its own).
bool header_safe(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and count as
        // control characters.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

std::string describe(const beast::error_code& error) {
    // Gives a Beast timer that ran out the same wording as the resolver's timeout in open_once.
    if (error == beast::error::timeout) return "connection timed out";
    return error.message();
}

}  // namespace

// Held by shared_ptr from both RoomConnection and the thread's function, so it outlives whichever
// ends first. The client is only a reference: it must stay alive until stop_and_wait has seen the
// thread end.
struct RoomConnection::Impl {
    explicit Impl(MaproomClient& client) : client(client), settings(client.options().connection) {}

    MaproomClient& client;
    // Refers into the client's own options, so those must be set up before this object is built.
    const RoomConnectionSettings& settings;
    // Run by the connection thread alone; other threads only post to it.
    asio::io_context ioc;
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are guarded by mutex. stopping is never taken back, so a stopped connection
    // cannot be started again.
    bool stopping = false;
    bool running = false;
    std::mt19937 random{std::random_device{}()};
    // The last wait without its random part; zero means that the next failure is the first of a
    // series.
    std::chrono::milliseconds backoff{0};
    std::atomic<bool> wake_posted{false};

    // One open socket, whichever kind; shared with the completion handlers.
    struct Session {
        // Filled only after the websocket handshake has succeeded; monostate means no usable
        // socket, and with_socket then does nothing.
        std::variant<std::monostate, std::unique_ptr<PlainSocket>, std::unique_ptr<TlsSocket>> socket;
        // A read appends to it, so serve empties it before the next read starts.
        beast::flat_buffer buffer;
        // pending tells close that a handler has still to run; done tells serve that a result is
        // ready to be looked at.
        bool read_pending = false;
        bool read_done = false;
        beast::error_code read_error;
        bool write_pending = false;
        bool write_done = false;
        beast::error_code write_error;
    };

    bool stop_requested() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Sleeps up to `duration`; returns early (false) on stop, or (true) once the token changed,
    // which it looks at every kTokenLook.
    static constexpr std::chrono::milliseconds kTokenLook{250};
    bool pause(std::chrono::milliseconds duration, bool wake_on_token = false) {
        // Taken before the wait, so the comparison is with the value at entry. With the default
        // token wait of 2000 ms there are about eight looks, and a notify brings the next one
        // forward.
        const auto generation = client.options().token_generation();
        const auto until = Clock::now() + duration;
        std::unique_lock lock(mutex);
        while (!stopping && Clock::now() < until) {
            cv.wait_until(lock, wake_on_token ? std::min(until, Clock::now() + kTokenLook) : until);
            if (wake_on_token && client.options().token_generation() != generation) return true;
        }
        return !stopping;
    }

    // Runs handlers until `done` holds or the deadline passes; false on timeout or stop.
    template <class Done>
    bool run_until(Done done, Clock::time_point deadline) {
        // done() is tested before the deadline, so a result that arrived just in time still counts
        // as success.
        while (!done()) {
            if (stop_requested() || Clock::now() >= deadline) return false;
            // An io_context that has run out of work stops itself, and would run nothing more
            // until restarted.
            if (ioc.stopped()) ioc.restart();
            // Slices of at most 100 ms let a stop be noticed even when no handler completes.
            ioc.run_one_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
        return true;
    }

    std::chrono::milliseconds next_backoff() {
        // With the defaults the steps are 5, 10, 20, 40 and then 60 seconds, since 80 is cut to
        // the maximum.
        backoff = backoff.count() == 0 ? settings.backoff_first : std::min(backoff * 2, settings.backoff_max);
        // Up to a quarter more, so that many clients dropped at once do not return at once.
        std::uniform_int_distribution<long long> jitter(0, backoff.count() / 4);
        // The random part is added to the answer only; stored in backoff it would be doubled along
        // with it. The first wait therefore lies between 5000 and 6250 ms.
        return backoff + std::chrono::milliseconds(jitter(random));
    }

    void fail_attempt(std::string text) {
        client.set_maproom_status(std::move(text));
        // A changed token ends the wait early, because a new sign-in may be just what the failed
        // attempt lacked.
        pause(next_backoff(), true);
    }

    void run() {
        {
            // Test and set share one lock with stop_and_wait: either the stop is seen here and the
            // client is not touched at all, or running is set and the stopping thread waits.
            std::lock_guard lock(mutex);
            if (stopping) return;
            running = true;
        }
        const auto logger = base::log::get("thevorn_overlay_lib::maproom");
        // Signed out, the token file is read again only once its generation moved (a sign-in,
        // a sign-out): the generation found without a token is kept.
        bool missing = false;
        std::uint64_t missing_at = 0;
        while (!stop_requested()) {
            const auto generation = client.options().token_generation();
            std::optional<std::string> token;
            if (!missing || missing_at != generation) token = client.options().load_token();
            if (!token) {
                missing = true;
                // This generation was read before load_token. A sign-in during the load therefore
                // differs from it on the next turn, and the token is read again.
                missing_at = generation;
                pause(settings.token_wait, true);
                continue;
            }
            missing = false;
            if (!header_safe(*token)) {
                fail_attempt("ws-connect: invalid token");
                continue;
            }
            auto session = std::make_shared<Session>();
            if (auto opened = connect(*session, *token); !opened) {
                // A stop also makes connect fail; leaving here keeps the shutdown from being
                // published as a connection error.
                if (stop_requested()) break;
                logger->warn("room connection failed: {}", opened.error());
                fail_attempt("ws-connect: " + opened.error());
                continue;
            }
            const auto opened_at = Clock::now();
            serve(session);
            // The record is marked as disconnected before the socket is torn down, because close
            // may wait up to two seconds.
            const bool queued = client.close_connection();
            close(session);
            auto wait = queued ? settings.pause_with_texts : settings.pause_empty;
            // With the defaults, a connection of 12 s with texts still queued is reopened after 80
            // ms, while one of 3 s waits at least 5 s.
            if (Clock::now() - opened_at >= settings.stable_after) {
                backoff = std::chrono::milliseconds(0);
            } else {
                // An opening that ends at once (a refused room, a closing platform) backs off too.
                wait = std::max(wait, next_backoff());
            }
            pause(wait, true);
        }
        // From here on the client is not used any more. Once running is false and the lock is
        // released, stop_and_wait may return and the client may go.
        std::lock_guard lock(mutex);
        running = false;
        cv.notify_all();
    }

    template <class Socket>
    void configure(Socket& ws, const std::string& token) {
        // Must be applied before the opening handshake: its time limit and the added headers
        // concern that very request.
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = settings.connect_timeout;
        timeouts.idle_timeout = settings.idle_timeout;
        timeouts.keep_alive_pings = true;
        ws.set_option(timeouts);
        // A larger message makes the read fail, which ends the connection in serve.
        ws.read_message_max(settings.max_frame_bytes);
        ws.set_option(websocket::stream_base::decorator(
            [origin = settings.origin, token](websocket::request_type& request) {
                request.set(http::field::origin, origin);
                request.set(http::field::authorization, "Bearer " + token);
            }));
    }

    // TCP, TLS and the opening handshake, each bounded; a redirect is followed only within the
    // same scheme, host and port, so the token never goes anywhere else.
    base::Status connect(Session& session, const std::string& token) {
        auto address = RoomAddress::parse(settings.ws_url);
        if (!address) return base::fail(address.error());
        for (int redirects = 0;; ++redirects) {
            // New for each attempt, so that a Location from an earlier redirect cannot be taken
            // for the answer to this one.
            websocket::response_type response;
            auto opened = open_once(session, *address, token, response);
            if (opened) return opened;
            const int status = static_cast<int>(response.result_int());
            // Failures before any HTTP answer, such as a refused TCP connection, leave no Location
            // in the response and return with their own error.
            if (status < 300 || status >= 400 || response.find(http::field::location) == response.end()) return opened;
            // With the default of 3, three redirects are followed and the fourth ends the attempt.
            if (redirects >= settings.max_redirects) return base::fail("HTTP error: too many redirects");
            const auto location = response[http::field::location];
            auto next = address->resolve(std::string(location.data(), location.size()));
            if (!next) return base::fail(next.error());
            if (!next->same_origin(*address)) return base::fail("HTTP error: redirect to another origin refused");
            *address = std::move(*next);
        }
    }

    base::Status open_once(Session& session, const RoomAddress& address, const std::string& token,
                           websocket::response_type& response) {
        // Drops what an earlier attempt left; the session gets its new socket only at the end,
        // after every step has succeeded.
        session.socket = std::monostate{};
        tcp::resolver resolver(ioc);
        bool resolved = false;
        beast::error_code error;
        tcp::resolver::results_type endpoints;
        resolver.async_resolve(address.host, address.port,
                               [&](beast::error_code ec, tcp::resolver::results_type results) {
                                   error = ec;
                                   endpoints = std::move(results);
                                   resolved = true;
                               });
        if (!run_until([&] { return resolved; }, Clock::now() + settings.connect_timeout)) {
            resolver.cancel();
            run_until([&] { return resolved; }, Clock::now() + std::chrono::seconds(1));
            return base::fail("connection timed out");
        }
        if (error) return base::fail(describe(error));

        beast::tcp_stream stream(ioc);
        stream.expires_after(settings.connect_timeout);
        bool connected = false;
        stream.async_connect(endpoints, [&](beast::error_code ec, const tcp::endpoint&) {
            error = ec;
            connected = true;
        });
        // No deadline is needed here: the stream's own expiry completes the connect with a timeout
        // error, so false can only mean a stop.
        if (!run_until([&] { return connected; }, Clock::time_point::max())) return base::fail("stopped");
        if (error) return base::fail(describe(error));

        if (address.scheme == "wss") {
            asio::ssl::context tls(asio::ssl::context::tls_client);
            // The extra file adds to the system roots and does not replace them. If it cannot be
            // loaded, verification goes on with the system roots alone.
            tls.set_default_verify_paths();
            if (!settings.extra_ca_file.empty()) {
                beast::error_code ignored;
                tls.load_verify_file(settings.extra_ca_file, ignored);
            }
            tls.set_verify_mode(asio::ssl::verify_peer);
            auto ws = std::make_unique<TlsSocket>(std::move(stream), tls);
            // verify_peer checks the certificate chain only; this callback ties the certificate to
            // the host that was asked for.
            ws->next_layer().set_verify_callback(asio::ssl::host_name_verification(address.host));
            // Server name indication: a host that serves several names picks its certificate by
            // it, and this has to be set before the handshake.
            if (!SSL_set_tlsext_host_name(ws->next_layer().native_handle(), address.host.c_str())) {
                return base::fail("TLS error: server name");
            }
            // A new time limit for TLS alone, so a slow connect does not shorten it.
            beast::get_lowest_layer(*ws).expires_after(settings.connect_timeout);
            bool shaken = false;
            ws->next_layer().async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) {
                error = ec;
                shaken = true;
            });
            if (!run_until([&] { return shaken; }, Clock::time_point::max())) return base::fail("stopped");
            if (error) return base::fail("TLS error: " + describe(error));
            // From here the websocket stream's own timeouts apply; the TCP stream's timer must be
            // off, or it would cut an open connection later.
            beast::get_lowest_layer(*ws).expires_never();
            if (auto done = handshake(*ws, address, token, response); !done) return done;
            session.socket = std::move(ws);
        } else {
            stream.expires_never();
            auto ws = std::make_unique<PlainSocket>(std::move(stream));
            if (auto done = handshake(*ws, address, token, response); !done) return done;
            session.socket = std::move(ws);
        }
        return base::ok();
    }

    template <class Socket>
    base::Status handshake(Socket& ws, const RoomAddress& address, const std::string& token,
                           websocket::response_type& response) {
        configure(ws, token);
        bool done = false;
        beast::error_code error;
        ws.async_handshake(response, address.host_header(), address.target, [&](beast::error_code ec) {
            error = ec;
            done = true;
        });
        if (!run_until([&] { return done; }, Clock::time_point::max())) return base::fail("stopped");
        if (!error) return base::ok();
        // The server answered with something other than an upgrade, for example "HTTP error: 401
        // Unauthorized". The response stays filled in for connect, which looks there for a
        // redirect.
        if (error == websocket::error::upgrade_declined) {
            const auto reason = response.reason();
            return base::fail(fmt::format("HTTP error: {} {}", response.result_int(), std::string(reason.data(), reason.size())));
        }
        return base::fail(describe(error));
    }

    template <class Fn>
    void with_socket(Session& session, Fn&& fn) {
        // The callable has to compile for both socket types, which is why callers pass generic
        // lambdas.
        if (auto* plain = std::get_if<std::unique_ptr<PlainSocket>>(&session.socket)) {
            fn(**plain);
        } else if (auto* tls = std::get_if<std::unique_ptr<TlsSocket>>(&session.socket)) {
            fn(**tls);
        }
    }

    void start_read(const std::shared_ptr<Session>& session) {
        session->read_pending = true;
        session->read_done = false;
        with_socket(*session, [&](auto& ws) {
            // The handler holds the session, so the buffer and the flags last until it has run.
            // Beast allows one read at a time, so this may be called again only after read_done.
            ws.async_read(session->buffer, [session](beast::error_code ec, std::size_t) {
                session->read_error = ec;
                session->read_pending = false;
                session->read_done = true;
            });
        });
    }

    // Sends in order; what a failure leaves unsent (the failed text included) goes back in front
    // of the outbox: the peer drops an incomplete frame, so nothing arrives twice.
    bool send(const std::shared_ptr<Session>& session, std::vector<std::string>& batch) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            session->write_pending = true;
            session->write_done = false;
            with_socket(*session, [&](auto& ws) {
                ws.text(true);
                ws.async_write(asio::buffer(batch[i]), [session](beast::error_code ec, std::size_t) {
                    session->write_error = ec;
                    session->write_pending = false;
                    session->write_done = true;
                });
            });
            const bool finished =
                run_until([&] { return session->write_done; }, Clock::now() + settings.write_timeout);
            if (!finished || session->write_error) {
                // If the second of three texts fails, the second and third go back and the first
                // does not. A stop during the write takes the same path.
                client.requeue_front(std::vector<std::string>(batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end()));
                return false;
            }
        }
        return true;
    }

    void serve(const std::shared_ptr<Session>& session) {
        auto batch = client.open_connection();
        // Started before the first batch is sent, because Beast answers pings and close frames
        // only while a read is running.
        start_read(session);
        if (!send(session, batch)) return;
        while (!stop_requested()) {
            batch = client.take_outbox();
            if (!send(session, batch)) return;
            if (!session->read_done) {
                // Waits for one frame, by default up to 200 ms. A text queued meanwhile goes out
                // on the next turn, so this limit is also its longest wait on a quiet connection.
                run_until([&] { return session->read_done; }, Clock::now() + settings.read_pass);
            }
            if (!session->read_done) continue;
            // A close frame, a reset, an oversized or non-UTF-8 text frame, a dead peer (no
            // answer to the keep-alive ping): the connection ends.
            if (session->read_error) return;
            bool text = false;
            with_socket(*session, [&](auto& ws) { text = ws.got_text(); });
            if (text) {
                // The frame is copied and the buffer emptied before the next read, which would
                // otherwise append to the old frame.
                const std::string frame = beast::buffers_to_string(session->buffer.data());
                session->buffer.consume(session->buffer.size());
                client.handle_maproom_message(frame);
            } else {
                // Binary frames are dropped unread; the connection stays open.
                session->buffer.consume(session->buffer.size());
            }
            start_read(session);
        }
    }

    // Without a closing handshake; the pending operations end aborted before the socket goes.
    void close(const std::shared_ptr<Session>& session) {
        with_socket(*session, [&](auto& ws) {
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            // Closing cancels the pending read and write, but their handlers still have to be run
            // by the loop below before the pending flags clear.
            beast::get_lowest_layer(ws).close();
        });
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while ((session->read_pending || session->write_pending) && Clock::now() < deadline) {
            if (ioc.stopped()) ioc.restart();
            ioc.run_one_for(std::chrono::milliseconds(50));
        }
        session->socket = std::monostate{};
        // Leftover wake-ups of the last connection.
        if (ioc.stopped()) ioc.restart();
        // Runs only what is ready and does not wait. A wake-up run here also clears wake_posted,
        // so the next wake can post again.
        ioc.poll();
    }
};

RoomConnection::RoomConnection(MaproomClient& client) : impl_(std::make_shared<Impl>(client)) {}

RoomConnection::~RoomConnection() { stop_and_wait(); }

bool RoomConnection::start() {
    // The thread holds the shared part: stopped before it ran, it finds the stop and ends.
    std::shared_ptr<Impl> impl = impl_;
    // When the thread cannot be started, running stays false and stop_and_wait returns without
    // waiting.
    return impl_->client.options().start_thread([impl] { impl->run(); });
}

void RoomConnection::wake() {
    // A pausing thread looks at stop and token again, then sleeps on if neither has changed.
    impl_->cv.notify_all();
    // One wake-up in flight at most: while no socket is open nothing runs the queue.
    if (impl_->wake_posted.exchange(true)) return;
    // A plain pointer is enough, since the handler sits in the io_context that Impl owns; a
    // shared_ptr there would keep Impl alive through its own queue.
    asio::post(impl_->ioc, [impl = impl_.get()] { impl->wake_posted.store(false); });
}

void RoomConnection::stop_and_wait() {
    std::unique_lock lock(impl_->mutex);
    // Set under the mutex, so a thread about to sleep in pause cannot miss it between its test and
    // its wait.
    impl_->stopping = true;
    impl_->cv.notify_all();
    lock.unlock();
    // An empty handler brings run_until back from its current slice, so the stop is seen at once.
    asio::post(impl_->ioc, [] {});
    lock.lock();
    // Must not be called on the connection thread itself: it would wait for a flag that only that
    // thread clears.
    impl_->cv.wait(lock, [&] { return !impl_->running; });
}

}  // namespace thevorn_overlay_lib::maproom
