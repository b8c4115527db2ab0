/*
 * Reads the endpoint and key from the environment and posts queued JSON bodies from one background
 * thread. Callers add a path and a serialised body under the mutex and return; the thread takes
 * them in order, sends each one without the lock, and counts it as finished whatever the outcome.
 * A failed post is logged and not retried.
 */
#include "telemetry/telemetry_sender.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace thevorn_overlay_lib::telemetry {
namespace {

auto logger() { return base::log::get("thevorn_overlay_lib::telemetry"); }

// getenv returns null for an unset variable, which must not reach std::string; unset and empty
// therefore look the same to the caller.
std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

base::Result<std::optional<TelemetryConfig>> telemetry_config_from_environment() {
    TelemetryConfig config{env_or_empty("THEVORN_TELEMETRY_URL"), env_or_empty("THEVORN_TELEMETRY_KEY")};
    if (config.endpoint.empty() || config.key.empty()) return std::optional<TelemetryConfig>{};
    while (config.endpoint.ends_with('/')) config.endpoint.pop_back();
    if (auto allowed = base::http::check_url_allowed(config.endpoint); !allowed) {
        return base::fail(fmt::format("THEVORN_TELEMETRY_URL: {}", allowed.error()));
    }
    return std::optional<TelemetryConfig>{std::move(config)};
}

// The thread starts in the body, once the mutex, queue and flags that serve uses have been
// constructed.
TelemetrySender::TelemetrySender(Options options) : options_(std::move(options)) {
    thread_ = base::spawn_joinable("telemetry-sender", [this] { serve(); });
}

TelemetrySender::~TelemetrySender() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Bodies still waiting are dropped, so the join waits for at most the request already
        // under way.
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool TelemetrySender::post(std::string path, const base::Json& body) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= options_.queue_limit) return false;
        // Serialised on the caller's thread, so the queue holds no reference to the caller's JSON.
        queue_.emplace_back(std::move(path), base::to_compact_json(body));
    }
    wake_.notify_one();
    return true;
}

std::size_t TelemetrySender::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void TelemetrySender::serve() {
    base::http::ClientOptions client_options;
    client_options.timeout = options_.timeout;
    // With no redirect followed, the key header goes only to the configured endpoint.
    client_options.max_redirects = 0;
    client_options.max_body_bytes = std::size_t{64} * 1024;
    auto client = base::http::Client::create(client_options);
    for (;;) {
        std::pair<std::string, std::string> item;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups and a body queued before the wait began.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // Without a client each body is still taken, logged and counted, so the queue keeps
        // draining.
        if (!client) {
            logger()->warn("telemetry: post {} failed: {}", item.first, client.error());
        } else {
            base::http::Request request;
            request.method = "POST";
            request.url = options_.config.endpoint + item.first;
            request.headers = {{"Content-Type", "application/json"}, {"X-Telemetry-Key", options_.config.key}};
            request.body = std::move(item.second);
            auto response = client->send(request);
            // The key is never part of what is logged: only the path and the outcome.
            if (!response) {
                logger()->warn("telemetry: post {} failed: {}", item.first, response.error());
            } else if (response->status < 200 || response->status > 299) {
                logger()->warn("telemetry: post {} answered {} {}", item.first, response->status, response->reason);
            }
        }
        std::lock_guard lock(mutex_);
        ++finished_;
    }
}

}  // namespace thevorn_overlay_lib::telemetry
