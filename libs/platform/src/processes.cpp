/*
 * Finds processes by image name by walking the numeric folders of a proc tree and comparing each
 * one's exe link, then its first command-line argument, without regard to ASCII case.
 * process_ids_by_name starts afresh on every call, while ProcessLookup remembers its answer per
 * process and stops reading a process's files after kSettleLookups looks. A process that vanishes
 * during the walk simply fails to match.
 */
#include "platform/processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <charconv>
#include <system_error>
#include <utility>

#include "base/text.hpp"

namespace platform {
namespace {

std::optional<ProcessId> pid_of(std::string_view name) {
    // Ten digits are enough for the largest 32-bit number, 4294967295; from_chars still refuses a
    // value too large for ProcessId.
    if (name.empty() || name.size() > 10) return std::nullopt;
    ProcessId pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The number must fill the whole name, so "12ab" is no pid even though from_chars reads 12
    // from it.
    if (error != std::errc{} || end != name.data() + name.size()) return std::nullopt;
    return pid;
}

// The first kCmdlineReadLimit bytes, or empty when the process has gone.
std::string read_cmdline(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string bytes(kCmdlineReadLimit, '\0');
    std::size_t filled = 0;
    // A read may return less than was asked for, so this goes on until the limit, the end of the
    // file or an error; bytes read before an error are kept.
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

bool process_matches(const std::filesystem::path& dir, std::string_view image_name) {
    std::array<char, 4096> target{};
    // readlink adds no terminator and cuts a long target silently, so a result that fills the
    // buffer may be incomplete and is not compared.
    const ssize_t length = ::readlink((dir / "exe").c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
        if (base::ascii_iequals(image_base_name(std::string_view(target.data(), static_cast<std::size_t>(length))),
                                image_name)) {
            return true;
        }
    }
    // Also reached when the exe link was readable but names something else, such as a loader that
    // runs the wanted program.
    const std::string cmdline = read_cmdline(dir / "cmdline");
    const auto from_args = image_name_from_cmdline(cmdline);
    return !from_args.empty() && base::ascii_iequals(from_args, image_name);
}

}  // namespace

// Both separators count: "C:\Games\a.exe" gives "a.exe" and "/usr/bin/a" gives "a". The result is
// a view into the caller's text, and is empty when the path ends in a separator.
std::string_view image_base_name(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view image_name_from_cmdline(std::string_view cmdline) {
    // Arguments are separated by NUL; when there is none, npos makes substr take the whole text.
    const auto end = cmdline.find('\0');
    return image_base_name(cmdline.substr(0, end));
}

ProcessIdSet process_ids_by_name(std::string_view image_name, const std::filesystem::path& proc_root) {
    ProcessIdSet found;
    if (image_name.empty()) return found;
    std::error_code error;
    std::filesystem::directory_iterator it(proc_root, error);
    if (error) return found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        const auto pid = pid_of(it->path().filename().native());
        if (!pid) continue;
        if (process_matches(it->path(), image_name)) found.insert(*pid);
    }
    return found;
}

ProcessLookup::ProcessLookup(std::string image_name, std::filesystem::path proc_root)
    : image_name_(std::move(image_name)), proc_root_(std::move(proc_root)) {}

ProcessIdSet ProcessLookup::ids() {
    ProcessIdSet found;
    if (image_name_.empty()) return found;
    DIR* dir = ::opendir(proc_root_.c_str());
    if (dir == nullptr) return found;
    const std::uint64_t lookup = ++lookup_count_;
    while (const dirent* entry = ::readdir(dir)) {
        const auto pid = pid_of(entry->d_name);
        if (!pid) continue;
        auto& seen = seen_[*pid];
        // A different inode number under the same pid means the number was reused by another
        // process, so everything remembered about the old one is reset.
        if (seen.entry != static_cast<std::uint64_t>(entry->d_ino)) seen = Seen{static_cast<std::uint64_t>(entry->d_ino)};
        // A process can change its image through exec after it first appears, so the answer is
        // read again during its first lookups and held from then on.
        if (seen.lookups < kSettleLookups) {
            seen.matches = process_matches(proc_root_ / entry->d_name, image_name_);
            ++seen.lookups;
            ++reads_;
        }
        seen.listed = lookup;
        if (seen.matches) found.insert(*pid);
    }
    ::closedir(dir);
    // Entries without this lookup's stamp were not listed, so their processes are gone; dropping
    // them keeps the map from growing.
    std::erase_if(seen_, [lookup](const auto& item) { return item.second.listed != lookup; });
    return found;
}

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

}  // namespace platform
