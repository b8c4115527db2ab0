#pragma once
// The telemetry transport: JSON bodies POSTed under an endpoint with the key in
// "X-Telemetry-Key", from one sender thread with a short queue, so no caller ever waits on the
// network. Nothing is configured by default: the endpoint (THEVORN_TELEMETRY_URL) and the key
// (THEVORN_TELEMETRY_KEY) are settings of the machine, never part of the program.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/json.hpp"
#include "base/result.hpp"

namespace thevorn_overlay_lib::telemetry {

struct TelemetryConfig {
    std::string endpoint;  // scheme, host and port; no trailing "/"
    std::string key;
};

// Both variables set and not empty, the endpoint https (http only to loopback): the config;
// either missing: none; an endpoint that breaks the rules: the error naming the variable.
base::Result<std::optional<TelemetryConfig>> telemetry_config_from_environment();

class TelemetrySender {
public:
    struct Options {
        TelemetryConfig config;
        std::chrono::milliseconds timeout{std::chrono::seconds(10)};
        std::size_t queue_limit = 8;
    };

    explicit TelemetrySender(Options options);
    ~TelemetrySender();  // sends nothing more; waits for the request in flight
    TelemetrySender(const TelemetrySender&) = delete;
    TelemetrySender& operator=(const TelemetrySender&) = delete;

    // Queues the body for "<endpoint><path>"; false (and dropped) when the queue is full.
    bool post(std::string path, const base::Json& body);
    // Bodies sent or given up on so far (tests wait on it).
    std::size_t finished() const;

private:
    void serve();

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::size_t finished_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace thevorn_overlay_lib::telemetry
