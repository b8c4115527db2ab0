/*
 * Hands out named loggers that share one list of sinks, held with the loggers in a process-wide
 * registry. A logger starts with a copy of that list, and adding or removing a sink copies the
 * changed list into each registered logger, so loggers handed out earlier follow too. The
 * registry's mutex is held around this work.
 */
#include "base/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace base::log {

namespace {

struct Registry {
    Registry() {
        auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        console->set_level(spdlog::level::info);
        sinks.push_back(console);
    }
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
};

// Built in place and never torn down: threads that outlive the tests' main (or a quit path) may
// still log while the process ends, after the statics' destructors would have run.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    // A function-local static is initialised once even when threads race to the first call, and as
    // this one is a plain pointer, no destructor runs at exit.
    static Registry* const r = new (storage) Registry();
    return *r;
}

void apply_sinks(Registry& r) {
    for (auto& logger : r.loggers) logger->sinks() = r.sinks;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& logger : r.loggers) {
        if (logger->name() == target) return logger;
    }
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sinks.begin(),
                                                   r.sinks.end());
    logger->set_level(spdlog::level::info);
    logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
    // Warnings and worse are flushed at once; lower levels may stay buffered until flush_all() or
    // a later warning.
    logger->flush_on(spdlog::level::warn);
    r.loggers.push_back(logger);
    return logger;
}

void flush_all() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& logger : r.loggers) logger->flush();
}

Status add_file_sink(const std::filesystem::path& folder, std::string_view file_name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("create log folder " + folder.string() + ": " + ec.message());
    std::shared_ptr<spdlog::sinks::sink> sink;
    try {
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / file_name).string());
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    sink->set_level(spdlog::level::info);
    // add_sink() locks the registry's non-recursive mutex itself, so it must be called without
    // holding it.
    add_sink(sink);
    return {};
}

std::shared_ptr<spdlog::sinks::sink> add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.push_back(sink);
    apply_sinks(r);
    return sink;
}

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Sinks are compared by pointer; one that is not in the list changes nothing.
    r.sinks.erase(std::remove(r.sinks.begin(), r.sinks.end(), sink), r.sinks.end());
    apply_sinks(r);
}

}  // namespace base::log
