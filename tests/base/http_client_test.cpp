/*
 * Checks the HTTP client over real loopback sockets: a small server on a background thread records
 * the request text it reads, then hands the open socket to a handler supplied by the test.
 * Handlers pick a raw reply by path, so a test can also produce redirects, chunked bodies, a reset
 * connection or silence. The tests compare the client's result with the recorded requests, which
 * shows both what was sent and what was held back. Connections are served one after another, so
 * the recorded requests stand in the order they were accepted. The checks of URL rules and host
 * names need no server.
 */
#include "base/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::http::Client;
using base::http::ClientOptions;
using base::http::Request;

// A loopback server that answers each connection with whatever the test writes to the socket.
class RawServer {
public:
    using Handler = std::function<void(int fd, const std::string& request, int port)>;

    // Binds with port 0, so the kernel picks a free port and getsockname reads it back; listening
    // starts before the constructor returns, so a client may connect at once. The thread starts
    // last, in the body, when the port, the pipe and the members declared after thread_ (the mutex
    // and the list) are ready for loop().
    explicit RawServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe(stop_pipe_) != 0) std::abort();
        thread_ = std::thread([this] { loop(); });
    }
    // The byte written to the pipe is never read, so the pipe stays readable and wakes whichever
    // poll in loop() runs next. The descriptors are closed only after the join, because the thread
    // still uses them until then. A handler that is already running is not interrupted; the join
    // waits for it.
    ~RawServer() {
        (void)!::write(stop_pipe_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_pipe_[0]);
        ::close(stop_pipe_[1]);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy made under the lock, since the server thread may append while the test looks
    // at the list.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void loop() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) return;
            // The stop pipe is looked at before accepting, so a connection still waiting in the
            // queue does not delay shutdown.
            if (fds[1].revents != 0) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the headers. The whole text is searched again
            // after each read because that line may be split between two reads. A request body is
            // not waited for, so the recorded text may lack it. A stop signal, five seconds
            // without data, end of stream or an error ends the loop early, and whatever arrived is
            // still recorded and passed to the handler.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd in[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
                if (::poll(in, 2, 5000) <= 0 || in[1].revents != 0) break;
                const auto n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                // Recorded before the handler runs, so a client that has received an answer can
                // count on its request being in the list. The lock covers only the append, so
                // requests() is not blocked while a handler waits.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            handler_(fd, request, port_);
            ::close(fd);
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Read end first, write end second: loop() polls [0] and the destructor writes to [1].
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Continues after partial sends. MSG_NOSIGNAL matters because some tests make the client hang up
// in mid-transfer: without it the write would raise SIGPIPE and could end the whole test process,
// whereas here the send fails and the function returns.
void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// The length is computed from the body, so answer(404, "Nope", "gone") announces 4 bytes. Text in
// extra must be whole header lines, each with its own CRLF, because the CRLF added after it is
// what ends the header block. "Connection: close" matches the server, which closes the socket
// after one request.
std::string answer(int status, const std::string& reason, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// Cuts the target out between the first two spaces and drops the query: "GET /ok?token=secret
// HTTP/1.1" gives "/ok". With an empty request find returns npos, adding 1 wraps to 0, and the
// result is an empty path that matches no handler branch.
std::string path_of(const std::string& request) {
    const auto start = request.find(' ') + 1;
    const auto target = request.substr(start, request.find(' ', start) - start);
    return target.substr(0, target.find('?'));
}

Client make_client(ClientOptions options = {}) {
    if (options.user_agent.empty()) options.user_agent = "tester/1.0";
    return Client::create(options).value();
}

// The error text leaves out the query string, so the token in the URL does not end up in messages.
// A familiar status gets its standard phrase, "Not Found", although the server sent "Nope"; 599
// has none, so the server's own "Odd Thing" is kept. The header lookup ignores case: "ETag" is
// found as "etag".
TEST(HttpClient, AnswersWithStatusReasonAndHeaders) {
    RawServer server([](int fd, const std::string& request, int) {
        const auto path = path_of(request);
        if (path == "/ok") send_all(fd, answer(200, "OK", "hello", "ETag: \"v1\"\r\n"));
        if (path == "/missing") send_all(fd, answer(404, "Nope", "gone"));
        if (path == "/odd") send_all(fd, answer(599, "Odd Thing", ""));
    });
    const Client client = make_client();
    const auto sent = client.get(server.url("/ok?token=secret"));
    ASSERT_TRUE(sent.has_value()) << sent.error();
    const auto& ok = *sent;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.header("etag").value(), "\"v1\"");
    EXPECT_EQ(ok.error_text(), "");
    EXPECT_NE(server.requests()[0].find("User-Agent: tester/1.0\r\n"), std::string::npos);
    EXPECT_NE(server.requests()[0].find("Accept-Encoding: gzip"), std::string::npos);

    const auto missing = client.get(server.url("/missing?token=secret")).value();
    EXPECT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error_text(), "HTTP status client error (404 Not Found) for url (" + server.url("/missing") + ")");
    EXPECT_EQ(client.get(server.url("/odd")).value().error_text(),
              "HTTP status server error (599 Odd Thing) for url (" + server.url("/odd") + ")");
}

// Plain http is accepted for the whole 127.x.x.x range, localhost and [::1], with any port. The
// host must be such an address in full: "127.0.0.1.example.com" only starts like one and is
// refused. Other schemes are refused even for a loopback host.
TEST(HttpClient, UrlPolicy) {
    const std::pair<const char*, bool> urls[] = {
        {"https://example.com/x", true},     {"http://127.0.0.1:9/x", true},  {"http://127.5.6.7/", true},
        {"http://localhost:80/", true},      {"http://[::1]:8080/", true},    {"http://example.com/", false},
        {"http://127.0.0.1.example.com/", false}, {"http://128.0.0.1/", false}, {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},       {"not a url", false},
    };
    for (const auto& [url, allowed] : urls) EXPECT_EQ(base::http::check_url_allowed(url).has_value(), allowed) << url;
    const auto refused = make_client().get("http://example.com/");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("plain http is allowed only to loopback"), std::string::npos);
}

// The handler sends relative and absolute locations. "/other-host" leads back to the same listener
// and port under the name localhost, so only the host name differs, yet that is enough for the
// client to drop credentials. "/loop" points at itself and so ends only at the client's redirect
// limit.
TEST(HttpClient, RedirectsFollowThePolicyAndDropCredentialsAcrossHosts) {
    RawServer server([](int fd, const std::string& request, int port) {
        const auto path = path_of(request);
        const std::string self = "http://127.0.0.1:" + std::to_string(port);
        if (path == "/same") send_all(fd, answer(302, "Found", "", "Location: /final\r\n"));
        if (path == "/other-host") {
            send_all(fd, answer(307, "Temporary Redirect", "", "Location: http://localhost:" + std::to_string(port) + "/final\r\n"));
        }
        if (path == "/to-remote-http") send_all(fd, answer(301, "Moved", "", "Location: http://example.com/x\r\n"));
        if (path == "/to-ftp") send_all(fd, answer(301, "Moved", "", "Location: ftp://127.0.0.1/x\r\n"));
        if (path == "/loop") send_all(fd, answer(302, "Found", "", "Location: " + self + "/loop\r\n"));
        if (path == "/final") send_all(fd, answer(200, "OK", "arrived"));
    });
    const Client client = make_client();
    const base::http::Headers secrets = {{"Authorization", "Bearer t"}, {"Cookie", "c=1"}, {"X-Trace", "7"}};

    auto same = client.get(server.url("/same"), secrets).value();
    EXPECT_EQ(same.body, "arrived");
    EXPECT_EQ(same.url, server.url("/final"));
    // The last recorded request is the one for /final, as the redirect answer came on an earlier
    // connection. On the same host the credentials go along.
    EXPECT_NE(server.requests().back().find("Authorization: Bearer t"), std::string::npos);

    auto other = client.get(server.url("/other-host"), secrets).value();
    EXPECT_EQ(other.body, "arrived");
    const auto last = server.requests().back();
    // Authorization and Cookie are gone after the change of host, while X-Trace, which is no
    // credential, is still sent.
    EXPECT_EQ(last.find("Authorization"), std::string::npos) << last;
    EXPECT_EQ(last.find("Cookie"), std::string::npos) << last;
    EXPECT_NE(last.find("X-Trace: 7"), std::string::npos) << last;

    // Once a redirect has been met, a refused target and too many hops are both reported as
    // errors, unlike the same-origin mode in the next test, which returns the redirect itself.
    for (const char* path : {"/to-remote-http", "/to-ftp", "/loop"}) {
        const auto refused = client.get(server.url(path));
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_NE(refused.error().find("error following redirect"), std::string::npos) << refused.error();
    }
}

// With same_origin_redirects set, a redirect to another origin is neither followed nor an error:
// the caller gets the 307 or 308 with its Location header and the URL that was asked for. The two
// refused targets differ from the server in one part each, the port or the host name.
TEST(HttpClient, SameOriginRedirectsLeaveOtherOriginsAsTheAnswer) {
    RawServer other([](int fd, const std::string&, int) { send_all(fd, answer(200, "OK", "elsewhere")); });
    const std::string other_url = other.url("/take");
    // The handler holds other_url by reference, so that string is declared first and outlives the
    // server thread.
    RawServer server([&](int fd, const std::string& request, int port) {
        const auto path = path_of(request);
        if (path == "/same") send_all(fd, answer(307, "Temporary Redirect", "", "Location: /final\r\n"));
        if (path == "/other-port") send_all(fd, answer(307, "Temporary Redirect", "moved", "Location: " + other_url + "\r\n"));
        if (path == "/other-name") {
            send_all(fd, answer(308, "Permanent Redirect", "", "Location: http://localhost:" + std::to_string(port) + "/final\r\n"));
        }
        if (path == "/final") send_all(fd, answer(200, "OK", "arrived"));
    });
    const Client client = make_client({.same_origin_redirects = true});
    Request post{.method = "POST", .url = server.url("/same"), .headers = {{"Authorization", "Bearer t"}}, .body = "{}"};
    const auto same = client.send(post).value();
    EXPECT_EQ(same.body, "arrived");
    EXPECT_NE(server.requests().back().find("Authorization: Bearer t"), std::string::npos);

    for (const char* path : {"/other-port", "/other-name"}) {
        post.url = server.url(path);
        const auto answered = client.send(post);
        ASSERT_TRUE(answered.has_value()) << answered.error();
        EXPECT_TRUE(answered->status == 307 || answered->status == 308) << path;
        EXPECT_EQ(answered->url, server.url(path));
        EXPECT_TRUE(answered->header("location").has_value());
    }
    // The second server saw nothing. The first saw four requests: /same and its /final, then
    // /other-port and /other-name once each.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(server.requests().size(), 4u);  // nothing went on to /final under the other name

    // With no redirect allowed, even one on the same origin is the answer, not an error.
    const Client never = make_client({.max_redirects = 0, .same_origin_redirects = true});
    post.url = server.url("/same");
    const auto answered = never.send(post);
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_EQ(answered->status, 307);
    EXPECT_EQ(server.requests().size(), 5u) << "nothing went on to /final";
}

// POST, PUT and PATCH without a body still send "Content-Length: 0", and no Content-Type is made
// up for them. One set by the caller is passed on. GET and DELETE without a body announce no
// length at all.
TEST(HttpClient, BodilessPostsAnnounceAnEmptyBody) {
    RawServer server([](int fd, const std::string&, int) { send_all(fd, answer(200, "OK", "")); });
    const Client client = make_client();
    for (const char* method : {"POST", "PUT", "PATCH"}) {
        ASSERT_TRUE(client.send({.method = method, .url = server.url("/logout")}).has_value()) << method;
        const auto sent = server.requests().back();
        EXPECT_NE(sent.find("Content-Length: 0\r\n"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("Content-Type"), std::string::npos) << sent;
    }
    ASSERT_TRUE(client.send({.method = "POST", .url = server.url("/typed"), .headers = {{"Content-Type", "application/json"}}})
                    .has_value());
    EXPECT_NE(server.requests().back().find("Content-Type: application/json\r\n"), std::string::npos);
    for (const char* method : {"GET", "DELETE"}) {
        ASSERT_TRUE(client.send({.method = method, .url = server.url("/plain")}).has_value());
        EXPECT_EQ(server.requests().back().find("Content-Length"), std::string::npos) << method;
    }
}

// A CR or LF in a value would let it start a header line of its own, so such values are refused
// before anything is sent. The user agent is a header value too and is checked when the client is
// created. Tab is the control character that is allowed.
TEST(HttpClient, HeaderValuesWithControlCharactersAreRefused) {
    EXPECT_FALSE(Client::create({.user_agent = "bad\r\nX: y"}).has_value());
    RawServer server([](int fd, const std::string&, int) { send_all(fd, answer(200, "OK", "")); });
    const Client client = make_client();
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // stop after "a" and be a valid value.
    for (const std::string& value : {std::string("a\r\nInjected: 1"), std::string("a\nb"), std::string("a\0b", 3),
                                     std::string("a\x7f")}) {
        EXPECT_FALSE(client.get(server.url("/"), {{"X-Value", value}}).has_value()) << value;
    }
    EXPECT_TRUE(client.get(server.url("/"), {{"X-Value", "tab\tis fine"}}).has_value());
    // Only the request with the tab arrived, so the four refused ones never reached the server.
    EXPECT_TRUE(server.requests().size() == 1u);
}

TEST(HttpClient, BodyCapStreamingProgressAndBrokenBodies) {
    RawServer server([](int fd, const std::string& request, int) {
        const auto path = path_of(request);
        const std::string body(3000, 'b');
        if (path == "/big") send_all(fd, answer(200, "OK", body));
        if (path == "/chunked") {
            send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            // 3e8 is hexadecimal for 1000, so the three chunks make 3000 bytes, none of it
            // announced in advance.
            for (int i = 0; i < 3; ++i) send_all(fd, "3e8\r\n" + std::string(1000, 'c') + "\r\n");
            send_all(fd, "0\r\n\r\n");
        }
        if (path == "/reset") {
            send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\nConnection: close\r\n\r\n" + std::string(100, 'r'));
            // Zero linger makes close send a reset at once, so the client sees a broken connection
            // after 100 of the 3000 announced bytes instead of an orderly end.
            linger hard{1, 0};  // close with a reset
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        // Sends nothing and waits up to three seconds, far beyond the client's 300 ms, so the
        // client's timeout comes first. When the client hangs up, the poll wakes and the handler
        // ends early.
        if (path == "/silent") {
            char byte;
            pollfd in{fd, POLLIN, 0};
            ::poll(&in, 1, 3000);
            (void)!::read(fd, &byte, 1);
        }
    });
    // The cap has to hold in both forms: /big announces 3000 bytes up front, while /chunked passes
    // 1000 only as its second chunk comes in.
    const Client capped = make_client({.max_body_bytes = 1000});
    for (const char* path : {"/big", "/chunked"}) {
        const auto over = capped.get(server.url(path));
        ASSERT_FALSE(over.has_value()) << path;
        EXPECT_NE(over.error().find("exceeds 1000 bytes"), std::string::npos) << over.error();
    }

    const Client client = make_client({.timeout = std::chrono::milliseconds(300)});
    Request streamed;
    streamed.url = server.url("/big");
    std::string collected;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    // With on_chunk set the pieces go to the callback and response.body stays empty. The callbacks
    // write to the locals above by reference, so these must be cleared before the request is sent
    // again.
    streamed.on_chunk = [&](std::string_view chunk) {
        collected.append(chunk);
        return base::ok();
    };
    streamed.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        progress.emplace_back(received, total);
        return true;
    };
    const auto response = client.send(streamed).value();
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(collected, std::string(3000, 'b'));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), (std::pair<std::uint64_t, std::optional<std::uint64_t>>{3000, 3000}));

    // The start of the answer comes once, before the first piece, with its status and length;
    // refusing it stops the transfer before any piece arrives.
    std::vector<std::pair<int, std::optional<std::uint64_t>>> starts;
    streamed.on_start = [&](int status, std::optional<std::uint64_t> announced) {
        starts.emplace_back(status, announced);
        EXPECT_TRUE(collected.empty());
        return base::ok();
    };
    collected.clear();
    ASSERT_TRUE(client.send(streamed));
    EXPECT_EQ(starts, (std::vector<std::pair<int, std::optional<std::uint64_t>>>{{200, 3000}}));
    EXPECT_EQ(collected.size(), 3000u);
    streamed.url = server.url("/chunked");
    starts.clear();
    collected.clear();
    ASSERT_TRUE(client.send(streamed));
    EXPECT_EQ(starts, (std::vector<std::pair<int, std::optional<std::uint64_t>>>{{200, std::nullopt}}));
    // A failure returned from on_start ends the transfer, and its text is carried into the error
    // that send returns.
    streamed.on_start = [](int, std::optional<std::uint64_t>) -> base::Status { return base::fail("not this one"); };
    collected.clear();
    const auto refused = client.send(streamed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("not this one"), std::string::npos) << refused.error();
    EXPECT_TRUE(collected.empty());
    // The refusing callback has to be removed, or the next send would fail at its start and never
    // get to the progress callback.
    streamed.on_start = nullptr;
    streamed.url = server.url("/big");

    streamed.on_progress = [](std::uint64_t, std::optional<std::uint64_t>) { return false; };
    const auto cancelled = client.send(streamed);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_NE(cancelled.error().find("transfer cancelled"), std::string::npos);

    const auto reset = client.get(server.url("/reset"));
    ASSERT_FALSE(reset.has_value());
    EXPECT_NE(reset.error().find("error reading response body for url"), std::string::npos) << reset.error();

    const auto silent = client.get(server.url("/silent"));
    ASSERT_FALSE(silent.has_value());
    EXPECT_NE(silent.error().find("timed out"), std::string::npos) << silent.error();
}

TEST(HttpClient, LoopbackHosts) {
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1", true}, {"127.255.255.254", true}, {"LOCALHOST", true}, {"localhost.", true},
        {"[::1]", true},     {"::1", true},             {"127.0.0.256", false}, {"127.1", false},
        {"10.0.0.1", false}, {"localhost.example", false}, {"", false},
    };
    for (const auto& [host, loopback] : hosts) EXPECT_EQ(base::http::is_loopback_host(host), loopback) << host;
}

}  // namespace
