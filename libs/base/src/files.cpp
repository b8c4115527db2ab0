#include "base/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "base/time.hpp"

namespace base {

namespace fs = std::filesystem;

namespace {

std::string errno_text(const char* what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::unexpected<FileError> file_error(const char* what, const fs::path& path) {
    const int error = errno;
    return std::unexpected(FileError{std::error_code(error, std::generic_category()), errno_text(what, path)});
}

// One mutex per target path: two writers of one document would share one ".tmp".
std::shared_ptr<std::mutex> path_lock(const fs::path& path) {
    static std::mutex table_mutex;
    static std::map<std::string, std::weak_ptr<std::mutex>> table;
    const std::string key = fs::absolute(path).lexically_normal().string();
    std::lock_guard lock(table_mutex);
    auto& slot = table[key];
    auto held = slot.lock();
    if (!held) {
        held = std::make_shared<std::mutex>();
        slot = held;
    }
    return held;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

FileStatus write_all(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_error("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
    auto bytes = read_file_checked(path);
    if (!bytes) return fail(std::move(bytes.error().detail));
    return std::move(*bytes);
}

FileResult<std::string> read_file_checked(const fs::path& path) {
    // Plain reads: a stream would hand back an empty text for a folder or a read error.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return file_error("open", path);
    std::string bytes;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return file_error("read", path);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
    auto written = write_file_atomic_checked(path, bytes);
    if (!written) return fail(std::move(written.error().detail));
    return {};
}

namespace {

// Writes the temporary file with `write_body`, then replaces `path` with it.
FileStatus write_atomic_with(const fs::path& path, const std::function<FileStatus(int fd, const fs::path& temp)>& write_body);

}  // namespace

FileStatus write_file_atomic_checked(const fs::path& path, std::string_view bytes) {
    return write_atomic_with(path, [bytes](int fd, const fs::path& temp) { return write_all(fd, bytes, temp); });
}

Status write_file_atomic_pieces(const fs::path& path, const std::function<void(const ByteSink&)>& produce) {
    auto written = write_atomic_with(path, [&produce](int fd, const fs::path& temp) {
        FileStatus status;
        produce([&](std::string_view piece) {
            if (status) status = write_all(fd, piece, temp);
        });
        return status;
    });
    if (!written) return fail(std::move(written.error().detail));
    return {};
}

namespace {

FileStatus write_atomic_with(const fs::path& path, const std::function<FileStatus(int fd, const fs::path& temp)>& write_body) {
    const auto lock_holder = path_lock(path);
    std::lock_guard lock(*lock_holder);

    std::error_code ec;
    const fs::path parent = path.parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected(FileError{ec, "create folder " + parent.string() + ": " + ec.message()});
    }
    fs::path temp = path;
    temp += ".tmp";
    {
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (fd.get() < 0) return file_error("open", temp);
        // A half-written temporary file is of no use to anyone: it goes with the failure.
        auto failed = [&](const char* what) {
            auto error = file_error(what, temp);
            ::unlink(temp.c_str());
            return error;
        };
        if (auto written = write_body(fd.get(), temp); !written) {
            ::unlink(temp.c_str());
            return written;
        }
        // Without this a power loss after the rename can leave an empty document.
        if (::fsync(fd.get()) != 0) return failed("fsync");
        if (::close(fd.release()) != 0) return failed("close");
    }
    // A whole temporary file whose rename failed stays; the next save of the document overwrites it.
    if (::rename(temp.c_str(), path.c_str()) != 0) return file_error("rename", temp);
    // Make the rename itself durable; a failure here leaves a correct file, so it is ignored.
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace

Result<std::vector<std::string>> list_folder(const fs::path& folder) {
    // A folder that fails this often in a row is not going to list the rest.
    constexpr int kFailuresInARow = 16;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return fail(errno_text("open", folder));
    std::vector<std::string> names;
    int failures = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno == 0 || ++failures >= kFailuresInARow) break;
            continue;
        }
        failures = 0;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    return names;
}

namespace {

// "<name>.corrupt-<UTC time>", with "-2", "-3"... when that name is taken: an earlier copy
// made in the same second is never replaced.
template <class Place>
Result<fs::path> place_aside(const fs::path& path, const char* what, Place place) {
    fs::path first = path;
    first += ".corrupt-" + format_utc_time(system_clock().wall_now(), "%Y%m%dT%H%M%SZ");
    for (int n = 1; n <= 1000; ++n) {
        fs::path aside = first;
        if (n > 1) aside += "-" + std::to_string(n);
        const int result = place(path, aside);
        if (result == 0) return aside;
        if (result != EEXIST) {
            return fail(std::string(what) + " " + path.string() + ": " + std::strerror(result));
        }
    }
    return fail(std::string(what) + " " + path.string() + ": every name is taken");
}

// 0 or the errno of the failure; EEXIST when `to` exists.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) return errno;
    return 0;
}

int copy_no_replace(const fs::path& from, const fs::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return errno;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        int error = 0;
        if (n < 0) {
            error = errno;
        } else if (n == 0) {
            if (::fsync(out.get()) == 0) return 0;
            error = errno;
        } else if (!write_all(out.get(), std::string_view(chunk, static_cast<std::size_t>(n)), to)) {
            error = errno != 0 ? errno : EIO;
        }
        if (error == 0) continue;
        ::unlink(to.c_str());
        // Never EEXIST here: that would read as "try the next name".
        return error == EEXIST ? EIO : error;
    }
}

}  // namespace

Result<fs::path> move_aside_corrupt(const fs::path& path) {
    return place_aside(path, "move aside", rename_no_replace);
}

Result<fs::path> copy_aside(const fs::path& path) {
    return place_aside(path, "copy aside", copy_no_replace);
}

}  // namespace base
