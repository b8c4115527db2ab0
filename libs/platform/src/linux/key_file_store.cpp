#include "key_file_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/files.hpp"

namespace platform::detail {
namespace {

constexpr const char* kLockFile = "user_data.key.lock";
constexpr int kAttempts = 4;

std::string errno_text(int err) { return std::strerror(err); }

enum class KeyEntry {
    Found,     // a key of ours
    Missing,   // no entry at all
    Unusable,  // a link, not a regular file, another user's file or not a key: never used
    Failed,    // the entry could not be read
};

struct KeyRead {
    KeyEntry entry = KeyEntry::Missing;
    UserDataKey key;
    std::string error;
    struct stat status {};  // the key file's, when Found
};

// The same file, unchanged since `before`, and still one we would read as our key. `before` was
// taken when the file was read as ours, so its owner is compared with that one's: no call to
// ask who we are on every use.
bool unchanged(const struct stat& before, const struct stat& now) {
    return S_ISREG(now.st_mode) && now.st_uid == before.st_uid && (now.st_mode & 077) == 0 &&
           now.st_size == static_cast<off_t>(UserDataKey::kSize) && now.st_dev == before.st_dev &&
           now.st_ino == before.st_ino && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

KeyRead read_key(int folder) {
    UniqueFd fd(::openat(folder, kUserDataKeyFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        const int err = errno;
        if (err == ENOENT) return {KeyEntry::Missing, {}, {}};
        if (err == ELOOP) return {KeyEntry::Unusable, {}, "the key file is a link"};
        return {KeyEntry::Failed, {}, "key file: " + errno_text(err)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {KeyEntry::Failed, {}, "key file: " + errno_text(errno)};
    if (!S_ISREG(st.st_mode)) return {KeyEntry::Unusable, {}, "the key file is not a regular file"};
    if (st.st_uid != ::geteuid()) return {KeyEntry::Unusable, {}, "the key file belongs to another user"};
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        return {KeyEntry::Failed, {}, "key file mode: " + errno_text(errno)};
    }
    // One byte more than a key, to tell a longer file from a key.
    std::array<std::uint8_t, UserDataKey::kSize + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {KeyEntry::Failed, {}, "key file: " + errno_text(errno)};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    KeyRead read;
    if (got != UserDataKey::kSize) {
        read.entry = KeyEntry::Unusable;
        read.error = "the key file is damaged";
    } else {
        UserDataKey::Bytes bytes;
        std::copy_n(buffer.begin(), bytes.size(), bytes.begin());
        read.entry = KeyEntry::Found;
        read.key = UserDataKey(bytes);
        // Taken after the mode was mended, so the next look sees the same status.
        if (::fstat(fd.get(), &read.status) != 0) read.status = {};
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    return read;
}

base::Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(errno_text(errno));
        done += static_cast<std::size_t>(n);
    }
    return base::ok();
}

// Creates the key file exclusively: when another maker got there first, the caller reads its key.
base::Result<bool> write_new_key(int folder, const UserDataKey& key) {
    UniqueFd fd(::openat(folder, kUserDataKeyFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EEXIST) return false;
        return base::fail("key file: " + errno_text(errno));
    }
    auto written = write_all(fd.get(), key.bytes().data(), key.bytes().size());
    // The umask may have taken the owner's bits; the mode is exactly 0600 either way.
    if (written && ::fchmod(fd.get(), 0600) != 0) written = base::fail(errno_text(errno));
    if (written && ::fsync(fd.get()) != 0) written = base::fail(errno_text(errno));
    if (!written) {
        ::unlinkat(folder, kUserDataKeyFile, 0);
        return base::fail("key file: " + written.error());
    }
    ::fsync(folder);
    return true;
}

// flock locks belong to the open file: threads and processes that each open the lock file
// exclude each other. This lock is held across the key's file (or Secret Service) I/O on
// purpose: it is what makes one key out of racing first uses, and it is taken only then.
base::Result<UniqueFd> lock_folder(int folder) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd lock(::openat(folder, kLockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock) {
            if (errno != ELOOP) return base::fail("key lock: " + errno_text(errno));
            ::unlinkat(folder, kLockFile, 0);
            continue;
        }
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) return base::fail("key lock: " + errno_text(errno));
        }
        return lock;
    }
    return base::fail("the key lock is a link");
}

base::Status check_folder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return base::fail("key folder: " + errno_text(errno));
    if (st.st_uid != ::geteuid()) return base::fail("the key folder belongs to another user");
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        return base::fail("key folder mode: " + errno_text(errno));
    }
    return base::ok();
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

KeyFileStore::KeyFileStore(std::filesystem::path local_data_dir)
    : local_data_dir_(std::move(local_data_dir)),
      folder_path_(local_data_dir_ / kUserDataKeyFolder),
      key_path_(folder_path_ / kUserDataKeyFile) {}

std::optional<UserDataKey> KeyFileStore::known_key() {
    struct stat before {};
    {
        std::lock_guard lock(known_mutex_);
        if (!known_) return std::nullopt;
        before = known_->status;
    }
    // One look at the file: the same file, unchanged (its mode included). The folder is checked
    // and mended on the full road, when the key is first read and whenever the file changed.
    struct stat now {};
    if (::fstatat(AT_FDCWD, key_path_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(before, now)) {
        return std::nullopt;
    }
    std::lock_guard lock(known_mutex_);
    if (!known_ || !unchanged(known_->status, now)) return std::nullopt;
    return known_->key;
}

void KeyFileStore::remember(const UserDataKey& key, const struct stat& status) {
    std::lock_guard lock(known_mutex_);
    if (status.st_ino == 0) {
        known_.reset();
        return;
    }
    known_ = Known{key, status};
}

base::Result<std::optional<UniqueFd>> KeyFileStore::open_folder(bool create) {
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(local_data_dir_, ec);
        if (ec) return base::fail("local data folder: " + ec.message());
    }
    UniqueFd parent(::open(local_data_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        if (errno == ENOENT && !create) return std::optional<UniqueFd>{};
        return base::fail("local data folder: " + errno_text(errno));
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UniqueFd folder(::openat(parent.get(), kUserDataKeyFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder) {
            if (auto checked = check_folder(folder.get()); !checked) return base::fail(checked.error());
            return std::optional<UniqueFd>(std::move(folder));
        }
        const int err = errno;
        if (err == ENOENT) {
            if (!create) return std::optional<UniqueFd>{};
            if (::mkdirat(parent.get(), kUserDataKeyFolder, 0700) != 0 && errno != EEXIST) {
                return base::fail("key folder: " + errno_text(errno));
            }
            continue;
        }
        if (err != ELOOP && err != ENOTDIR) return base::fail("key folder: " + errno_text(err));
        struct stat st {};
        if (::fstatat(parent.get(), kUserDataKeyFolder, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISLNK(st.st_mode)) return base::fail("the key folder is not a folder");
        // A link could lead the key anywhere; a real folder takes its place (its target stays).
        if (!create) return base::fail("the key folder is a link");
        if (::unlinkat(parent.get(), kUserDataKeyFolder, 0) != 0 && errno != ENOENT) {
            return base::fail("key folder: " + errno_text(errno));
        }
    }
    return base::fail("the key folder keeps changing");
}

base::Result<std::optional<UserDataKey>> KeyFileStore::find_key() {
    if (auto key = known_key()) return key;
    auto folder = open_folder(false);
    if (!folder) return base::fail(folder.error());
    if (!*folder) return std::optional<UserDataKey>{};
    KeyRead read = read_key((*folder)->get());
    switch (read.entry) {
        case KeyEntry::Found:
            remember(read.key, read.status);
            return std::optional<UserDataKey>(read.key);
        case KeyEntry::Missing: return std::optional<UserDataKey>{};
        case KeyEntry::Unusable:
        case KeyEntry::Failed: break;
    }
    return base::fail(read.error);
}

base::Result<UserDataKey> KeyFileStore::find_or_make_key() {
    if (auto key = known_key()) return *key;
    auto folder = open_folder(true);
    if (!folder) return base::fail(folder.error());
    // Once the key exists a use needs no lock.
    if (KeyRead read = read_key((*folder)->get()); read.entry == KeyEntry::Found) {
        remember(read.key, read.status);
        return read.key;
    }
    auto lock = lock_folder((*folder)->get());
    if (!lock) return base::fail(lock.error());
    return make_key_in((*folder)->get());
}

base::Result<UniqueFd> KeyFileStore::lock_for_making() {
    auto folder = open_folder(true);
    if (!folder) return base::fail(folder.error());
    return lock_folder((*folder)->get());
}

base::Result<UserDataKey> KeyFileStore::find_or_make_key_locked() {
    auto folder = open_folder(true);
    if (!folder) return base::fail(folder.error());
    return make_key_in((*folder)->get());
}

base::Result<UserDataKey> KeyFileStore::make_key_in(int folder) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        KeyRead read = read_key(folder);
        switch (read.entry) {
            case KeyEntry::Found: return read.key;
            case KeyEntry::Failed: return base::fail(read.error);
            case KeyEntry::Unusable: {
                // Kept beside, not destroyed: it may be the only copy of an old key.
                auto aside = base::move_aside_corrupt(folder_path_ / kUserDataKeyFile);
                if (!aside) return base::fail(aside.error());
                break;
            }
            case KeyEntry::Missing: break;
        }
        auto key = UserDataKey::generate();
        if (!key) return base::fail(key.error());
        auto written = write_new_key(folder, *key);
        if (!written) return base::fail(written.error());
        if (*written) return *key;
        // Another maker created the file first: its key is the one.
    }
    return base::fail("the key file keeps changing");
}

}  // namespace platform::detail
