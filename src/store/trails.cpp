/*
 * Positions are appended to a text file as one JSON record per line, and such files are read back
 * as segments of points. The file is opened by the first line written and stays open until the
 * writer is destroyed or assigned over. Failures to write are logged and not returned, so the
 * caller carries on and later lines are still tried. The reader is equally tolerant: it passes
 * over lines it cannot use, and a break record separates the points before it from those after it.
 */
#include "store/trails.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::store {
namespace {

constexpr const char* kTrailsLogTarget = "thevorn_overlay_lib::store";

void warn_write_failed(std::string_view error) {
    base::log::get(kTrailsLogTarget)->warn("trail write failed: {}", error);
}

std::string errno_text(int error) { return std::system_category().message(error); }

// Writes all of `bytes`; false (with errno kept) when a write fails before the end.
bool write_all(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        // One call may take fewer bytes than it was given, so the loop goes on with the rest. An
        // interrupted call wrote nothing and is simply repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Copied at once, because later calls such as those made for logging may change errno.
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::filesystem::path trail_dir() { return roaming_data_dir() / "trails"; }

// The fields run from year to second at fixed width, so names sort in time order;
// latest_trail_file depends on that.
std::filesystem::path new_trail_path(base::Clock& clock) {
    return trail_dir() /
           ("trail_" + base::format_local_time(clock.wall_now(), "%Y%m%d_%H%M%S") + ".jsonl");
}

TrailWriter::TrailWriter(std::filesystem::path path) : path_(std::move(path)) {}

TrailWriter::~TrailWriter() { close_fd(); }

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
TrailWriter::TrailWriter(TrailWriter&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      needs_line_break_(other.needs_line_break_) {}

TrailWriter& TrailWriter::operator=(TrailWriter&& other) noexcept {
    // Assigning a writer to itself would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        close_fd();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        needs_line_break_ = other.needs_line_break_;
    }
    return *this;
}

void TrailWriter::close_fd() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TrailWriter::write_line(std::string_view line) {
    if (fd_ < 0) {
        std::error_code ec;
        if (path_.has_parent_path()) {
            std::filesystem::create_directories(path_.parent_path(), ec);
            if (ec) {
                warn_write_failed(ec.message());
                return;
            }
        }
        // Appending keeps what an existing file holds, and close-on-exec keeps the descriptor out
        // of programs started later. If opening fails, `fd_` stays negative and the next line
        // tries again.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            warn_write_failed(errno_text(errno));
            return;
        }
        fd_ = fd;
    }
    // The line and its breaks go into one buffer, so they normally reach the file in a single
    // write; the 2 is room for both breaks.
    std::string text;
    text.reserve(line.size() + 2);
    if (needs_line_break_) {
        // An earlier line may have been cut short; end it so this one reads on its own.
        text.push_back('\n');
    }
    text.append(line);
    text.push_back('\n');
    int error = 0;
    if (!write_all(fd_, text, error)) {
        // Set even if no byte was written. The worst result is an empty line, which
        // parse_trail_text skips.
        needs_line_break_ = true;
        warn_write_failed(errno_text(error));
        return;
    }
    needs_line_break_ = false;
}

void TrailWriter::append_point(double x, double y, double z) {
    // The ordered type writes the keys in the order they are set here. parse_trail_text uses only
    // x and y.
    base::OrderedJson record = base::OrderedJson::object();
    record["t"] = base::local_timestamp();
    record["x"] = x;
    record["y"] = y;
    record["z"] = z;
    write_line(base::to_compact_json(record));
}

void TrailWriter::append_break() {
    base::OrderedJson record = base::OrderedJson::object();
    record["break"] = true;
    record["t"] = base::local_timestamp();
    write_line(base::to_compact_json(record));
}

namespace {

// Shared by trail_file_filter and latest_trail_file, so both agree on what a trail is.
bool is_trail_file_name(const std::string& name) {
    return base::is_valid_utf8(name) && name.starts_with("trail_") && name.ends_with(".jsonl");
}

}  // namespace

std::optional<std::filesystem::path> trail_file_filter(
    const std::filesystem::directory_entry& entry) {
    if (is_trail_file_name(entry.path().filename().string())) {
        return entry.path();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> latest_trail_file() {
    // The listing passes over entries it cannot read: stopping at one could leave the newest
    // file unseen and show an older run as the previous trail.
    const std::filesystem::path folder = trail_dir();
    auto names = base::list_folder(folder);
    if (!names) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> kept;
    for (const std::string& name : *names) {
        if (is_trail_file_name(name)) {
            kept.push_back(folder / name);
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // All paths share one folder, so the comparison comes down to the time in the names; file
    // modification times play no part.
    return *std::max_element(kept.begin(), kept.end());
}

TrailSegments parse_trail_text(std::string_view text) {
    TrailSegments result;
    std::vector<TrailPoint> current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : end - start);
        // A last line without a line break moves `start` to the end of the text, which ends the
        // loop after that line is handled.
        start = end == std::string_view::npos ? text.size() : end + 1;
        line = base::trim_unicode(line);
        if (line.empty()) {
            continue;
        }
        auto value = base::parse_json_lenient(line);
        if (!value || !value->is_object()) {
            continue;
        }
        auto brk = value->find("break");
        // Only a true "break" splits; a record with any other value there is still read as a
        // point.
        if (brk != value->end() && brk->is_boolean() && brk->get<bool>()) {
            // A segment needs two points to draw a line. With A, B, break, C, break, D, E the
            // result is A-B and D-E, and the lone C is dropped.
            if (current.size() >= 2) {
                result.push_back(std::move(current));
            }
            // A moved-from vector has no guaranteed content, and a segment that was too short
            // still holds its point; clearing covers both.
            current.clear();
            continue;
        }
        auto x = value->find("x");
        auto y = value->find("y");
        if (x != value->end() && y != value->end() && x->is_number() && y->is_number()) {
            current.push_back(TrailPoint{x->get<double>(), y->get<double>()});
        }
    }
    // The last segment usually has no break record after it, so it is added here under the same
    // two-point rule.
    if (current.size() >= 2) {
        result.push_back(std::move(current));
    }
    return result;
}

TrailSegments read_trail_file(const std::filesystem::path& path) {
    auto text = base::read_file(path);
    // An unreadable file gives the same empty result as one without usable points.
    if (!text || !base::is_valid_utf8(*text)) {
        return {};
    }
    return parse_trail_text(*text);
}

}  // namespace thevorn_overlay_lib::store
