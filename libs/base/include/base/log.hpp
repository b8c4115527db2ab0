#pragma once
// One spdlog logger per target (module path such as "thevorn_overlay_lib::fetch").
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

#include "base/result.hpp"

namespace base::log {

// The logger of a target, created on first use with the process sinks; thread-safe.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Adds a daily-free plain file sink in `folder` to every existing and future logger.
Status add_file_sink(const std::filesystem::path& folder, std::string_view file_name);

// Writes out what every logger holds (the file sink buffers its records).
void flush_all();

// Extra sink for tests: records land in memory; returns the shared buffer.
std::shared_ptr<spdlog::sinks::sink> add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace base::log
