/*
 * Answers each POST with 204, or with 500 under a fault, after handing the report to the callback
 * and recording it. Anything else gets 405 and is not recorded.
 */
#include "telemetry_fake.hpp"

#include <httplib.h>

namespace thevorn_fakes {

TelemetryFake::TelemetryFake()
    : LoopbackFake([this](const httplib::Request& req, httplib::Response& res) { handle(req, res); }) {}

// Stops here, while the members handle() reads still exist; the base destructor runs after they
// are gone.
TelemetryFake::~TelemetryFake() { stop(); }

void TelemetryFake::handle(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST") {
        res.status = 405;
        return;
    }
    const FakeRequest report = seen(req);
    std::function<void(const FakeRequest&)> callback;
    TelemetryFault fault = TelemetryFault::None;
    {
        // Copied out so that the callback and a hold run without the mutex.
        std::lock_guard lock(mutex_);
        callback = callback_;
        fault = fault_;
    }
    if (callback) callback(report);
    const auto ticket = record(report);
    if (fault == TelemetryFault::Hold) hold(ticket);
    if (fault == TelemetryFault::ServerError) {
        res.status = 500;
        return;
    }
    res.status = 204;
}

void TelemetryFake::set_fault(TelemetryFault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

void TelemetryFake::on_request(std::function<void(const FakeRequest&)> callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

}  // namespace thevorn_fakes
