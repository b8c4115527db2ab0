#pragma once
// Running processes by executable image name, read from /proc. A process matches when the base
// name of its executable link or of its first argument (split at both '/' and '\', since games
// under Wine show the loader as the link and a Windows path as argv[0]) equals the asked name
// without regard to ASCII letter case.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {

using ProcessId = std::uint32_t;
using ProcessIdSet = std::unordered_set<ProcessId>;

// At most this many bytes of /proc/PID/cmdline are read: other processes choose those bytes.
inline constexpr std::size_t kCmdlineReadLimit = 4096;

// The last component of `path`, split at '/' and '\'.
std::string_view image_base_name(std::string_view path);
// The base name of the first argument in raw /proc/PID/cmdline bytes (arguments end in NUL);
// empty when there is none.
std::string_view image_name_from_cmdline(std::string_view cmdline);

// Ids of every process under `proc_root` whose image name matches; processes that vanish or
// cannot be read while walking are skipped. Never fails: empty means none or an error.
ProcessIdSet process_ids_by_name(std::string_view image_name,
                                 const std::filesystem::path& proc_root = "/proc");

ProcessId current_process_id();

}  // namespace platform
