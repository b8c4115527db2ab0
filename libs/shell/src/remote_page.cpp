/*
 * Runs an app window whose page lives in a helper at the other end of a socket, with one JSON
 * object per line in both directions. attach() registers the page with the app, then starts a
 * reader thread that cuts the stream into lines. Calls are posted to the app and answered later by
 * id, while asset requests are answered on the reader thread itself. Outgoing lines go through
 * write_line(), whose mutex keeps them whole. However the connection ends, the reader leaves its
 * loop and posts the closing steps. An attached socket is closed only in the destructor, after the
 * reader is joined.
 */
#include "shell/remote_page.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "shell/app.hpp"
#include "shell/bridge_protocol.hpp"

namespace shell {
namespace {

auto remote_page_logger() { return base::log::get("thevorn_overlay_lib::shell"); }

// A helper's line is one call or one asset request: generous for a call, never unbounded.
constexpr std::size_t kMaxLine = 4u << 20;
// A helper that stops reading for this long is taken as gone.
constexpr int kSendTimeoutSeconds = 5;

}  // namespace

namespace remote_page {

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t stop a negative char from sign-extending into the upper bits; n
        // stays under 2^24, so n >> 18 needs no mask.
        const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                       std::uint8_t(bytes[i + 2]);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
    }
    // One or two bytes left over are padded to four digits: "M" becomes "TQ==" and "Ma" becomes
    // "TWE=".
    if (i + 1 == bytes.size()) {
        const auto n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
        out += {kDigits[n >> 18], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
    }
    return out;
}

// A line break ends a message, so the payload must not hold a raw one. An empty payload is sent as
// null.
std::string event_line(std::string_view name, std::string_view payload_json) {
    // The payload is JSON text already; it goes in as it is.
    return "{\"event\":" + bridge::quote(name) + ",\"payload\":" + std::string(payload_json.empty() ? "null" : payload_json) + "}";
}

std::string answer_line(std::int64_t id, std::string_view envelope) {
    return "{\"answer\":" + std::to_string(id) + ",\"envelope\":" + bridge::quote(envelope) + "}";
}

// The body travels as base64 because it may be binary; those digits need no JSON escaping, so it
// skips quote(). A failed lookup becomes a bare 404 and its error text is not sent.
std::string asset_line(std::int64_t id, const base::Result<std::string>& body, std::string_view content_type) {
    if (!body) return "{\"asset\":" + std::to_string(id) + ",\"status\":404}";
    return "{\"asset\":" + std::to_string(id) + ",\"status\":200,\"type\":" + bridge::quote(content_type) +
           ",\"body\":\"" + base64(*body) + "\"}";
}

}  // namespace remote_page

RemotePage::RemotePage(App& app, WindowConfig config, int socket_fd, ClosedHandler on_closed)
    : app_(app), config_(std::move(config)), fd_(socket_fd), on_closed_(std::move(on_closed)) {}

// A page that attaches owns the socket. If the app refuses the window, the socket is closed here,
// and fd_ becomes -1 so the destructor does not close a number that may already be in use again.
base::Result<std::shared_ptr<RemotePage>> RemotePage::attach(App& app, WindowConfig config, int socket_fd,
                                                             ClosedHandler on_closed) {
    if (socket_fd < 0) return base::fail("no socket for the helper's page");
    timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(socket_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto page = std::make_shared<RemotePage>(app, std::move(config), socket_fd, std::move(on_closed));
    if (auto attached = app.attach_window(page); !attached) {
        ::close(socket_fd);
        page->fd_ = -1;
        return base::fail(attached.error());
    }
    // Started last, so no line is handled before the app knows the window. The raw pointer stays
    // valid because the destructor joins this thread.
    page->reader_ = base::spawn_joinable("remote page " + page->config_.label, [raw = page.get()] { raw->read_loop(); });
    return page;
}

// shut() wakes a blocked recv, so the join can finish. Closing before the join could leave the
// reader on a descriptor number reused elsewhere.
RemotePage::~RemotePage() {
    shut();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void RemotePage::shut() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void RemotePage::request_quit() { write_line("{\"quit\":true}"); }

// Only marks the page and cuts the connection; the Destroyed event follows from the reader's
// posted task. A repeated call does nothing.
base::Status RemotePage::destroy() {
    {
        std::lock_guard lock(state_mutex_);
        if (destroyed_) return base::ok();
        destroyed_ = true;
    }
    shut();
    return base::ok();
}

bool RemotePage::is_destroyed() const {
    std::lock_guard lock(state_mutex_);
    return destroyed_;
}

void RemotePage::deliver_event(const std::string& name, const std::string& payload_json) {
    write_line(remote_page::event_line(name, payload_json));
}

void RemotePage::write_line(const std::string& line) {
    std::lock_guard lock(write_mutex_);
    std::string text = line + '\n';
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, so the loop goes on from `sent`. MSG_NOSIGNAL turns
        // a closed peer into an error instead of a SIGPIPE; an expired send timeout also ends up
        // below as n < 0.
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            remote_page_logger()->warn("page {}: the helper stopped reading", config_.label);
            shut();
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void RemotePage::read_loop() {
    std::string buffer;
    std::array<char, 64 * 1024> chunk{};
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
            handle_line(std::string_view(buffer).substr(start, end - start));
        }
        // Keeps the unfinished tail for the next recv: after "a\nb\nc", two lines are handled,
        // start is 4 and "c" remains. The size limit below therefore measures a line still waiting
        // for its end.
        buffer.erase(0, start);
        if (buffer.size() > kMaxLine) {
            remote_page_logger()->warn("page {}: a line over {} bytes; closing", config_.label, kMaxLine);
            break;
        }
    }
    shut();
    // The window's end runs on the main thread, like any window's.
    auto weak = weak_from_this();
    // Holds only a weak pointer: if the page is already gone, neither the event nor on_closed_
    // runs. destroyed_ is set first so that event handlers see is_destroyed() as true.
    app_.post([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->state_mutex_);
            self->destroyed_ = true;
        }
        WindowEvent event{WindowEventKind::Destroyed};
        self->app_.handle_window_event(*self, event);
        if (self->on_closed_) self->on_closed_();
    });
}

void RemotePage::handle_line(std::string_view line) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object and is
    // dropped without an answer.
    const auto message = base::Json::parse(line, nullptr, false);
    if (!message.is_object()) return;
    // {"call":7,...} gives 7 and {"asset":3,...} gives 3; with both keys the call wins. With
    // neither, the null default fails the integer test.
    const auto id = message.find("call") != message.end() ? message["call"] : message.value("asset", base::Json());
    if (!id.is_number_integer()) return;
    const std::int64_t number = id.get<std::int64_t>();
    if (message.contains("call")) {
        const auto text = message.value("message", std::string());
        auto weak = weak_from_this();
        // Calls run where a webview's would: on the main thread, in the order sent.
        app_.post([weak, number, text] {
            auto self = weak.lock();
            if (!self) return;
            self->app_.handle_message(self->config_.label, text, [weak, number](std::string envelope) {
                if (auto page = weak.lock()) page->write_line(remote_page::answer_line(number, envelope));
            });
        });
        return;
    }
    const auto path = message.value("path", std::string());
    // Resolved without a trip to the main thread, so an asset reply can overtake the answer to an
    // earlier call; the id pairs them.
    auto found = app_.context().assets.resolve(path);
    if (!found) {
        write_line(remote_page::asset_line(number, base::fail(found.error()), {}));
        return;
    }
    write_line(remote_page::asset_line(number, std::move(found->bytes), found->content_type));
}

}  // namespace shell
