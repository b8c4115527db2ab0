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
#include <unordered_map>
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

// The same answer for repeated lookups of one name at a fraction of the reads: /proc is listed
// every time, but a process is read (its executable link and first argument) only while it is
// new. A process keeps its verdict from its first kSettleLookups lookups on (a loader may still
// rewrite its first argument just after it starts, as Wine does); an id that comes back as
// another process (another /proc entry) is new again. Not thread-safe by itself.
class ProcessLookup {
public:
    static constexpr unsigned kSettleLookups = 5;

    explicit ProcessLookup(std::string image_name, std::filesystem::path proc_root = "/proc");
    ProcessIdSet ids();
    const std::string& image_name() const { return image_name_; }
    // How many processes were read so far (for tests and benchmarks).
    std::size_t reads() const { return reads_; }

private:
    struct Seen {
        std::uint64_t entry = 0;  // the /proc entry's inode: another process under the same id differs
        unsigned lookups = 0;     // lookups that read it
        bool matches = false;
        std::uint64_t listed = 0;  // the last lookup that listed it
    };

    std::string image_name_;
    std::filesystem::path proc_root_;
    std::unordered_map<ProcessId, Seen> seen_;
    std::uint64_t lookup_count_ = 0;
    std::size_t reads_ = 0;
};

ProcessId current_process_id();

}  // namespace platform
