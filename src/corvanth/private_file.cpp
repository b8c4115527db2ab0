/*
 * Replaces a file by writing a sibling named path plus ".tmp", syncing and closing it, and
 * renaming it over the target, with the temporary file removed if a step up to the rename fails.
 */
#include "corvanth/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace thevorn_overlay_lib::corvanth {
namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

base::Status write_private_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path temp = path.string() + ".tmp";
    ::unlink(temp.c_str());
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return base::fail(os_error(errno));
    std::size_t written = 0;
    // write() may take fewer bytes than offered: after 4 of 10, the next call offers the 6 from
    // offset 4.
    while (written < bytes.size()) {
        const auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because unlink may overwrite errno.
            const int code = errno;
            ::unlink(temp.c_str());
            return base::fail(os_error(code));
        }
        written += static_cast<std::size_t>(n);
    }
    // open() applies the umask to its mode, so fchmod sets 0600 exactly. Syncing before the rename
    // keeps the name from pointing at data that is not yet on disk, and release() keeps the
    // destructor from closing twice.
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return base::fail(os_error(code));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return base::fail(os_error(code));
    }
    // The rename itself must survive a power cut too.
    FileDescriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure here is not reported.
    if (dir.get() >= 0) ::fsync(dir.get());
    return base::ok();
}


}  // namespace thevorn_overlay_lib::corvanth
