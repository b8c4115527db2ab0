#pragma once
// The one HTTP client of the program (libcurl): TLS verified, gzip, proxy from the environment,
// a total timeout, a body cap that also holds after decompression, and our own redirect policy
// (https only, loopback http only from a loopback origin, credentials never sent to another
// host). Transport failures are values; an answer of any status is a Response.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
    std::string user_agent;
    // Whole request, from connect to the last body byte.
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    // Limit on opening the connection; zero leaves libcurl's default.
    std::chrono::milliseconds connect_timeout{0};
    // A transfer that receives nothing for this long fails; zero: no such limit. Long downloads
    // take this instead of a short whole-request limit, which would fail slow, healthy links.
    std::chrono::milliseconds stall_timeout{0};
    // Bytes of body we accept, counted after decompression.
    std::size_t max_body_bytes = std::size_t{512} * 1024 * 1024;
    // Zero: no redirect is followed; each comes back as the answer.
    int max_redirects = 10;
    // Follow redirects only to the request's own origin (scheme, host and port); a redirect
    // elsewhere is not followed and comes back as the response, so neither credentials nor a
    // request body ever reach another site.
    bool same_origin_redirects = false;
};

// Called as body bytes arrive: bytes so far and the announced total when known. Returning false
// aborts the transfer.
using ProgressFn = std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;
// Receives the (decompressed) body piece by piece instead of it being collected. A failure
// aborts the transfer and becomes the error text.
using ChunkFn = std::function<Status(std::string_view chunk)>;
// Called once per answer that is not a followed redirect, before its first body piece: its
// status and the announced body length (none when not announced or when the body is encoded).
// A failure aborts the transfer before any body reaches on_chunk; it becomes the error text.
using StartFn = std::function<Status(int status, std::optional<std::uint64_t> announced)>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    ProgressFn on_progress;
    ChunkFn on_chunk;
    StartFn on_start;
};

struct Response {
    int status = 0;
    std::string reason;  // canonical phrase of the status, else the server's own
    Headers headers;     // of the final answer after redirects, in arrival order
    std::string body;    // empty when the request streamed through on_chunk
    std::string url;     // the final URL after redirects

    // First header of that name, compared without ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    bool is_error() const { return status >= 400 && status <= 599; }
    // "HTTP status client error (404 Not Found) for url (https://host/path)"; empty when fine.
    std::string error_text() const;
};

// Canonical reason phrase of a status code ("Not Found"), or empty when unknown.
std::string_view reason_phrase(int status);

// 127.0.0.0/8, ::1 and "localhost" (with or without brackets or a trailing dot).
bool is_loopback_host(std::string_view host);
// Host of an absolute URL, lower-cased, without brackets; empty when it cannot be read.
std::string url_host(std::string_view url);
// https with a host, or http to a loopback host; the error says why not.
Status check_url_allowed(std::string_view url);
// The URL without its query and fragment: the form that may go into logs and error texts.
std::string redact_url(std::string_view url);

class Client {
public:
    // Fails when libcurl cannot start or an option cannot be used (for example a user agent
    // holding control characters).
    static Result<Client> create(ClientOptions options);

    // Sends the request, following redirects by the policy above. Sending failures, a refused
    // redirect, a body over the cap and a broken body are errors; any status is a Response.
    Result<Response> send(const Request& request) const;
    Result<Response> get(std::string url, Headers headers = {}) const;

    const ClientOptions& options() const { return options_; }

private:
    explicit Client(ClientOptions options) : options_(std::move(options)) {}
    ClientOptions options_;
};

}  // namespace base::http
