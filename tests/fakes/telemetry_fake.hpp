#pragma once
// A loopback stand-in for the telemetry endpoint: records every POST to "/v1/crash" with its
// body and headers; switches answer 500 or hold the answer until released.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

#include "loopback_fake.hpp"

namespace thevorn_fakes {

enum class TelemetryFault { None, ServerError, Hold };

class TelemetryFake : public LoopbackFake {
public:
    TelemetryFake();
    ~TelemetryFake();

    void set_fault(TelemetryFault fault);
    // Called with each recorded report (the demo prints them).
    void on_request(std::function<void(const FakeRequest&)> callback);

    using LoopbackFake::wait_for_requests;
    // Blocks until `count` reports arrived, or the wait ends; true when they did.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds wait) const {
        return wait_for_requests("/v1/crash", count, wait);
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res);

    mutable std::mutex mutex_;
    TelemetryFault fault_ = TelemetryFault::None;
    std::function<void(const FakeRequest&)> callback_;
};

}  // namespace thevorn_fakes
