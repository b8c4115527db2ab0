/*
 * Sends HTTP requests through libcurl's easy interface and follows redirects itself, one hop at a
 * time, so that the next address can be checked before anything is sent to it. create validates
 * the options once; get wraps send, whose loop runs one transfer per hop. During a transfer
 * libcurl calls on_header and on_body, which share a per-hop Transfer and either collect the body
 * or hand it to the request's callbacks. The hops share one handle and one deadline. Errors that
 * name a URL show it without query and fragment.
 */
#include "base/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/text.hpp"

namespace base::http {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Owns a string that curl_url_get allocates and that must go back through curl_free. The call
// writes straight into text, so one instance serves one call; a second would lose the first
// pointer.
struct CurlString {
    char* text = nullptr;
    ~CurlString() { curl_free(text); }
};

// Runs curl_global_init once per process. The code sits in a static, so a failed init is not tried
// again and later calls report the same error.
Status global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return fail(std::string("libcurl init failed: ") + curl_easy_strerror(code));
    return {};
}

// The cast matters: where char is signed, bytes from 0x80 up are negative and would pass for
// control characters. As it is, they are let through, and so is the tab.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// With flags 0 libcurl guesses nothing: a bare host name without a scheme is refused, and so is a
// scheme libcurl does not support. Both give nullopt.
std::optional<UrlParts> parse_url(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    // curl_url_set needs a terminating null byte, which a view does not promise.
    const std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    UrlParts parts;
    CurlString scheme, host, port;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK) return std::nullopt;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) return std::nullopt;
    parts.scheme = ascii_lower(scheme.text);
    parts.host = ascii_lower(host.text);
    // libcurl keeps the brackets of an IPv6 literal: "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']') {
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    }
    // CURLU_DEFAULT_PORT fills in the scheme's own port, so an https URL without a port and one
    // with :443 both give "443" and count as one origin.
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        parts.port = port.text;
    }
    return parts;
}

// The codes that send may follow. 300 and 304 are not among them and come back as ordinary
// answers.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that send leaves out once a redirect has led to another scheme, host or port.
bool is_credential_header(std::string_view name) {
    return ascii_iequals(name, "authorization") || ascii_iequals(name, "cookie") ||
           ascii_iequals(name, "proxy-authorization");
}

// State of one hop, shared with the curl callbacks.
struct Transfer {
    const Request* request = nullptr;
    // Limit on body bytes, counted after decoding.
    std::size_t cap = 0;
    // Stays 0 until a status line is read; send words its error by that.
    int status = 0;
    std::string server_reason;
    Headers headers;
    std::string body;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> announced;
    // When true, announced and received count different bytes and cannot be compared.
    bool encoded = false;
    bool started = false;      // on_start was called for this answer
    std::string abort_reason;  // set when we stop the transfer ourselves

    // The body of a redirect is dropped even when the redirect ends up as the answer; that
    // Response has an empty body, and the request's callbacks are not called.
    bool discarding() const { return is_redirect(status); }
};

// libcurl passes one line at a time, line ending included and not null-terminated. Returning any
// other count than the one given aborts the transfer, so lines of no use still return length.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line (after 100 Continue or an informational answer) starts afresh.
        t.headers.clear();
        t.server_reason.clear();
        t.announced.reset();
        t.encoded = false;
        t.started = false;
        // For "HTTP/1.1 404 Not Found" rest is "404 Not Found", the code 404 and the reason "Not
        // Found". HTTP/2 has no reason text; second_space may then be npos, and substr takes all
        // of rest.
        const auto first_space = line.find(' ');
        if (first_space != std::string_view::npos) {
            const auto rest = line.substr(first_space + 1);
            const auto second_space = rest.find(' ');
            const auto code = parse_i64(rest.substr(0, second_space));
            t.status = code ? static_cast<int>(*code) : 0;
            if (second_space != std::string_view::npos) t.server_reason = std::string(rest.substr(second_space + 1));
        }
        return length;
    }
    // The blank line that ends a header block has no colon and leaves here.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string name(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (ascii_iequals(name, "content-length")) {
        if (auto n = parse_u64(value)) t.announced = *n;
    } else if (ascii_iequals(name, "content-encoding")) {
        t.encoded = !ascii_iequals(value, "identity");
    }
    // Repeated names stay separate entries, in order of arrival.
    t.headers.emplace_back(std::move(name), std::string(value));
    return length;
}

// Gets the body in pieces, already decoded. Each piece passes on_start (first piece only), the
// size cap, on_chunk or the body buffer, and then on_progress. Whichever refuses leaves its reason
// in abort_reason, which send prefers to libcurl's generic write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Reporting the bytes as taken lets the transfer end normally; an error here would turn the
    // redirect into a failure.
    if (t.discarding()) return length;
    if (!t.started) {
        t.started = true;
        if (t.request->on_start) {
            if (auto status = t.request->on_start(t.status, t.encoded ? std::nullopt : t.announced); !status) {
                t.abort_reason = status.error();
                return CURL_WRITEFUNC_ERROR;
            }
        }
    }
    // Tested before the piece is used: with a cap of 100 and 90 received, a piece of 20 is refused
    // whole. A total of exactly 100 passes.
    if (t.received + length > t.cap) {
        t.abort_reason = fmt::format("response body exceeds {} bytes", t.cap);
        return CURL_WRITEFUNC_ERROR;
    }
    t.received += length;
    const std::string_view chunk(data, length);
    // With on_chunk set the body stays empty, and pieces already delivered are not taken back if
    // the transfer fails later.
    if (t.request->on_chunk) {
        if (auto status = t.request->on_chunk(chunk); !status) {
            t.abort_reason = status.error();
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        t.body.append(chunk);
    }
    if (t.request->on_progress) {
        // The announced length counts encoded bytes; it says nothing about the decoded total.
        const auto total = t.encoded ? std::nullopt : t.announced;
        if (!t.request->on_progress(t.received, total)) {
            t.abort_reason = "transfer cancelled";
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return length;
}

}  // namespace

// Returns the first match, ignoring case. Further fields of the same name, such as several
// Set-Cookie lines, have to be read from headers.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii_iequals(key, name)) return value;
    }
    return std::nullopt;
}

// Empty unless the answer is an error. A 404 gives "HTTP status client error (404 Not Found) for
// url (...)".
std::string Response::error_text() const {
    if (!is_error()) return {};
    return fmt::format("HTTP status {} error ({} {}) for url ({})", status < 500 ? "client" : "server",
                       status, reason, redact_url(url));
}

// Fixed wording, so that the reason does not vary with server or HTTP version. An unlisted code
// such as 299 gives an empty view, and send then uses the server's text.
std::string_view reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

// Judges the spelling alone, without a DNS lookup. A true result permits plain http and turns the
// proxy off, so a doubtful spelling has to give false.
bool is_loopback_host(std::string_view host) {
    std::string h = ascii_lower(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    // A fully qualified name may end in a dot: "localhost." is the same host.
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
    // 127.0.0.0/8 in dotted-quad form only.
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    // The <= lets an empty last piece be seen: "127.." loses one dot above, then start reaches 4,
    // the size of "127.", and the empty piece is refused.
    while (start <= h.size()) {
        const auto dot = h.find('.', start);
        const auto piece = std::string_view(h).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        const auto value = parse_u64(piece);
        if (piece.empty() || piece.size() > 3 || !value || *value > 255 || piece.front() == '+') return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // "127.1" passes the checks on its pieces but has only two of them, so it does not count as
    // loopback.
    return parts == 4;
}

// An empty string means that the URL could not be parsed.
std::string url_host(std::string_view url) {
    const auto parts = parse_url(url);
    return parts ? parts->host : std::string();
}

// Gate for the first URL of a request. Redirect targets go through a similar test in send, which
// also considers where the request began.
Status check_url_allowed(std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts || parts->host.empty()) return fail(fmt::format("invalid url ({})", redact_url(url)));
    if (parts->scheme == "https") return {};
    if (parts->scheme == "http" && is_loopback_host(parts->host)) return {};
    if (parts->scheme == "http") {
        return fail(fmt::format("plain http is allowed only to loopback, not ({})", redact_url(url)));
    }
    return fail(fmt::format("unsupported url scheme ({})", redact_url(url)));
}

// Cuts at the first "?" or "#"; with neither, cut is npos and the whole text is returned. It works
// on plain text, so it also serves URLs that do not parse.
std::string redact_url(std::string_view url) {
    const auto cut = url.find_first_of("?#");
    return std::string(url.substr(0, cut));
}

Result<Client> Client::create(ClientOptions options) {
    if (auto init = global_init(); !init) return fail(init.error());
    // A line break in the user agent would begin a header of its own.
    if (has_control(options.user_agent)) return fail("user agent holds control characters");
    // The total limit has no off switch: zero would leave send no time at all. Zero for the two
    // timeouts below just leaves their libcurl settings untouched.
    if (options.timeout.count() <= 0) return fail("timeout must be positive");
    if (options.max_redirects < 0) return fail("redirect limit must not be negative");
    if (options.connect_timeout.count() < 0 || options.stall_timeout.count() < 0) {
        return fail("timeouts must not be negative");
    }
    return Client(std::move(options));
}

Result<Response> Client::get(std::string url, Headers headers) const {
    Request request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return send(request);
}

// An HTTP error status is still a successful result; failures are refused input, transport errors,
// exceeded limits and callbacks that stop the transfer. The request must stay alive during the
// call, since libcurl reads its body in place.
Result<Response> Client::send(const Request& request) const {
    // A line break in a name or value would add lines to the request, and a colon in the name
    // would move the border between the two.
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || has_control(name) || name.find(':') != std::string::npos || has_control(value)) {
            return fail(fmt::format("header `{}` holds control characters", name));
        }
    }
    if (auto allowed = check_url_allowed(request.url); !allowed) return fail(allowed.error());
    const auto origin = parse_url(request.url);
    const bool origin_loopback = origin && is_loopback_host(origin->host);
    // A target that does not parse counts as leaving.
    const auto leaves_origin = [&](const std::optional<UrlParts>& next) {
        return !next || !origin || next->scheme != origin->scheme || next->host != origin->host ||
               next->port != origin->port;
    };

    // One handle serves all hops: curl_easy_reset clears its options but keeps open connections
    // and the DNS cache.
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("libcurl could not create a handle");

    std::string url = request.url;
    std::string method = request.method;
    bool send_body = !request.body.empty();
    bool carry_credentials = true;
    // Set once: with a timeout of 30 s and 20 s spent on the first hop, the second has 10 s left.
    const auto deadline = std::chrono::steady_clock::now() + options_.timeout;

    for (int hop = 0;; ++hop) {
        const auto here = parse_url(url);
        if (!here) return fail(fmt::format("invalid url ({})", redact_url(url)));
        // This goes one way. In a chain A, B, A the last hop is back at the origin, yet the
        // credential headers stay off, because B chose where it led.
        if (carry_credentials && origin &&
            (here->scheme != origin->scheme || here->host != origin->host || here->port != origin->port)) {
            carry_credentials = false;
        }

        curl_easy_reset(curl.get());
        // Fresh for each hop, so no header or count of a redirect reaches the final answer.
        Transfer transfer;
        transfer.request = &request;
        transfer.cap = options_.max_body_bytes;
        std::array<char, CURL_ERROR_SIZE> error_buffer{};

        // A POST, PUT or PATCH without a body still says so ("Content-Length: 0"): without it
        // servers wait for a body that never comes. libcurl would call it a form; it is nothing.
        const bool empty_body = !send_body && (method == "POST" || method == "PUT" || method == "PATCH");
        bool typed = false;
        std::unique_ptr<curl_slist, SlistDeleter> header_list;
        const auto add_header = [&header_list](const std::string& line) {
            // On failure the old list stays valid and owned. On success the head comes back,
            // usually the same pointer, so ownership is released first; reset alone would free the
            // list just extended.
            curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
            if (!next) return false;
            (void)header_list.release();
            header_list.reset(next);
            return true;
        };
        for (const auto& [name, value] : request.headers) {
            if (!carry_credentials && is_credential_header(name)) continue;
            typed = typed || ascii_iequals(name, "content-type");
            // libcurl reads "Name:" as an order to leave the header out; "Name;" is its notation
            // for sending it with an empty value.
            if (!add_header(value.empty() ? name + ";" : name + ": " + value)) return fail("out of memory building headers");
        }
        if (empty_body && !typed && !add_header("Content-Type:")) return fail("out of memory building headers");

        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Must be caught here, because libcurl takes a timeout of 0 as no limit.
        if (remaining.count() <= 0) {
            return fail(fmt::format("error sending request for url ({}): operation timed out", redact_url(url)));
        }

        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for timeouts, which do not suit a process with several
        // threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer.data());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects must reach the loop below, where targets are checked; libcurl following them
        // itself would bypass that.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Naming the codings makes libcurl decode them, so the cap in on_body applies to the
        // decoded size.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
        if (options_.connect_timeout.count() > 0) {
            curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
        }
        if (options_.stall_timeout.count() > 0) {
            // Under one byte a second for the whole window counts as a stall.
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(options_.stall_timeout).count();
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, seconds)));
        }
        // Stops early when the announced length is over the limit; a missing length and the
        // decoded size are left to on_body.
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes));
        if (!options_.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
        // The proxy comes from the environment (libcurl reads it); loopback never goes through one.
        if (is_loopback_host(here->host)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        if (method == "GET") {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            // The verb alone would not do: libcurl would wait for a body that the answer to a HEAD
            // does not carry.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        // libcurl does not copy POSTFIELDS; request.body outlives the transfer. The explicit size
        // allows zero bytes inside the body.
        if (send_body || empty_body) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(send_body ? request.body.size() : 0));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, send_body ? request.body.data() : "");
        }

        const CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK) {
            // Most specific reason first: what on_body noted, then libcurl's detailed text, then
            // the general text for the code.
            std::string cause = !transfer.abort_reason.empty() ? transfer.abort_reason
                                : error_buffer[0] != '\0'      ? std::string(error_buffer.data())
                                                               : std::string(curl_easy_strerror(code));
            if (code == CURLE_FILESIZE_EXCEEDED) cause = fmt::format("response body exceeds {} bytes", options_.max_body_bytes);
            if (transfer.status != 0) {
                return fail(fmt::format("error reading response body for url ({}): {}", redact_url(url), cause));
            }
            return fail(fmt::format("error sending request for url ({}): {}", redact_url(url), cause));
        }

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        transfer.status = static_cast<int>(status);

        // A redirect that is not followed comes back as the answer; with no redirects allowed,
        // none is followed.
        if (is_redirect(transfer.status) && options_.max_redirects > 0) {
            char* target = nullptr;
            // libcurl resolves Location against the current URL, so the target is absolute. The
            // string belongs to the handle and is copied before the next reset. Null means no
            // Location, and the redirect is then the answer.
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
            const std::string next = target != nullptr ? std::string(target) : std::string();
            const auto next_parts = target != nullptr ? parse_url(next) : std::nullopt;
            // Under same_origin_redirects a target elsewhere is no error: the redirect itself is
            // returned.
            if (target != nullptr && !(options_.same_origin_redirects && leaves_origin(next_parts))) {
                // hop counts from 0: with a limit of 2, hops 0 and 1 may be followed and a
                // redirect from hop 2 fails, so at most three requests go out.
                if (hop >= options_.max_redirects) {
                    return fail(fmt::format("error following redirect for url ({}): too many redirects",
                                            redact_url(request.url)));
                }
                // https may lead anywhere. Plain http needs both the first URL and the target on
                // loopback, so a remote server cannot direct the client to plain http on this
                // machine.
                const bool https = next_parts && next_parts->scheme == "https" && !next_parts->host.empty();
                const bool loopback_http = next_parts && next_parts->scheme == "http" && origin_loopback &&
                                           is_loopback_host(next_parts->host);
                if (!https && !loopback_http) {
                    return fail(fmt::format("error following redirect for url ({}): refused redirect to ({})",
                                            redact_url(url), redact_url(next)));
                }
                // A 303 turns any method into a GET without body, 301 and 302 do so for POST; 307
                // and 308 repeat method and body.
                if (transfer.status == 303 || ((transfer.status == 301 || transfer.status == 302) && method == "POST")) {
                    method = "GET";
                    send_body = false;
                }
                url = next;
                continue;
            }
        }

        Response response;
        response.status = transfer.status;
        const auto canonical = reason_phrase(response.status);
        response.reason = canonical.empty() ? transfer.server_reason : std::string(canonical);
        response.headers = std::move(transfer.headers);
        response.body = std::move(transfer.body);
        // The URL of the last hop, which after a redirect differs from request.url.
        response.url = url;
        return response;
    }
}

}  // namespace base::http
