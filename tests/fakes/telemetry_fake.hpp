#pragma once
// A loopback stand-in for the telemetry endpoint: records every POST to "/v1/crash" with its
// body and headers; switches answer 500 or hold the answer until released.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "request_log.hpp"

namespace httplib {
class Server;
}

namespace thevorn_fakes {

struct TelemetryRequest {
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

enum class TelemetryFault { None, ServerError, Hold };

class TelemetryFake {
public:
    TelemetryFake();
    ~TelemetryFake();
    TelemetryFake(const TelemetryFake&) = delete;
    TelemetryFake& operator=(const TelemetryFake&) = delete;

    bool start(int port = 0);
    void stop();
    std::string origin() const;

    void set_fault(TelemetryFault fault);
    void release_all();
    // Called with each recorded request (the demo prints the reports).
    void on_request(std::function<void(const TelemetryRequest&)> callback);

    std::vector<TelemetryRequest> requests() const { return log_.all(); }
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds wait) const {
        return log_.wait_for("/v1/crash", count, wait);
    }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    RequestLog<TelemetryRequest> log_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TelemetryFault fault_ = TelemetryFault::None;
    std::uint64_t release_generation_ = 0;
    bool stopping_ = false;
    std::function<void(const TelemetryRequest&)> callback_;
};

}  // namespace thevorn_fakes
