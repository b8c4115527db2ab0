/*
 * Appends each start-up line to a set of files worked out once per process, and reports fatal
 * errors through the same path. A line is opened, written and closed per file, so no handle is
 * held between calls and one failing target does not stop the next. The cached targets and the
 * "BOOT" marker are two shared records, each with its own mutex, and the two locks are not nested.
 * boot_log_init belongs on the main thread before other threads start, because the error box later
 * compares against the thread id it stores.
 */
#include "app/boot_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/thread.hpp"
#include "shell/gtk/backend.hpp"
#include "store/data_dirs.hpp"

namespace thevorn_overlay_lib::app {
namespace {

namespace fs = std::filesystem;

// paths and private_folder belong together: append_everywhere compares each path's parent with
// private_folder to decide which target gets the stricter folder check.
struct Targets {
    std::mutex mutex;
    bool computed = false;
    std::vector<fs::path> paths;
    std::optional<fs::path> private_folder;  // the temporary-folder target's folder
};
Targets& targets_record() {
    static Targets t;
    return t;
}

struct Marker {
    std::mutex mutex;
    bool written = false;
};
Marker& marker() {
    static Marker m;
    return m;
}

std::optional<std::string> real_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

// TMP is asked only when TEMP is unset; a variable that is set but empty still counts as set.
std::optional<fs::path> temp_folder_of(const EnvReader& env) {
    auto temp = env("TEMP");
    if (!temp) temp = env("TMP");
    if (!temp) return std::nullopt;
    return fs::path(*temp) / store::kProductFolder;
}

// The lock is held through the computation, so two threads cannot both fill the record. Once
// computed is true the environment is not read again, which also keeps targets installed by a
// test.
void ensure_targets() {
    Targets& t = targets_record();
    std::lock_guard lock(t.mutex);
    if (t.computed) return;
    t.paths = compute_startup_log_targets(real_env, executable_path());
    t.private_folder = temp_folder_of(real_env);
    t.computed = true;
}

// A folder of ours in a shared place: 0700, owned by us, not a link.
bool private_folder_ready(const fs::path& folder) {
    // mkdir may report EEXIST because the checks below decide whether an existing folder is
    // acceptable. lstat looks at the entry itself, so a link fails S_ISDIR even when it points to
    // a directory. An owned folder with mode 0755 gives 0755 & 0077 = 0055 and is tightened to
    // 0700; one already at 0700 gives 0 and is left alone.
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

// The record is copied under the lock and the files are written after its release, so slow storage
// does not block other users of the targets.
void append_everywhere(std::string_view line) {
    ensure_targets();
    std::vector<fs::path> paths;
    std::optional<fs::path> private_folder;
    {
        Targets& t = targets_record();
        std::lock_guard lock(t.mutex);
        paths = t.paths;
        private_folder = t.private_folder;
    }
    for (const auto& path : paths) {
        append_log_line(path, line, private_folder && path.parent_path() == *private_folder);
    }
}

// The flag is raised before the write, so the marker is attempted once even if no file could be
// opened.
void write_boot_marker() {
    {
        Marker& m = marker();
        std::lock_guard lock(m.mutex);
        if (m.written) return;
        m.written = true;
    }
    append_everywhere(fmt::format("[{}] BOOT\n", boot_timestamp(std::chrono::system_clock::now())));
}

// Starts as whichever thread asks first, until boot_log_init overwrites it. Nothing locks the
// slot, so that write must come before other threads read it.
std::thread::id& main_thread_slot() {
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
std::thread::id main_thread_id() { return main_thread_slot(); }

bool under_test() {
    const char* test = std::getenv("THEVORN_TEST");
    return test != nullptr && *test != '\0';
}

}  // namespace

// The remainder is padded to three digits: 1700000005042 ms becomes "1700000005.042", not
// "1700000005.42".
std::string boot_timestamp(base::WallTime now) {
    auto since = now.time_since_epoch();
    if (since.count() < 0) return "0";
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return fmt::format("{}.{:03}", millis / 1000, millis % 1000);
}

std::string boot_line(base::WallTime now, std::string_view message) {
    return fmt::format("[{}] {}\n", boot_timestamp(now), message);
}

// A missing executable path or variable only shortens the list. The last entry is relative to the
// working directory and is added unconditionally, so the list is never empty; duplicates are kept.
std::vector<fs::path> compute_startup_log_targets(const EnvReader& env,
                                                  const std::optional<fs::path>& executable) {
    std::vector<fs::path> targets;
    if (executable && executable->has_parent_path()) targets.push_back(executable->parent_path() / "startup.log");
    if (auto temp = temp_folder_of(env)) targets.push_back(*temp / "startup.log");
    if (auto local = env("LOCALAPPDATA")) targets.push_back(fs::path(*local) / store::kProductFolder / "startup.log");
    targets.emplace_back("startup.log");
    return targets;
}

void append_log_line(const fs::path& target, std::string_view line, bool private_folder) {
    std::error_code ec;
    if (private_folder) {
        if (!private_folder_ready(target.parent_path())) return;
    } else if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
    }
    // O_APPEND puts each write at the current end of the file, even with several writers.
    // O_NOFOLLOW refuses a link only in the last path component, and mode 0600 matters only when
    // the file is created.
    int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    // A short write resumes at done and an interrupted one is retried; another error, or zero
    // bytes written, gives up on the rest of the line.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void boot_log(std::string_view message) {
    write_boot_marker();
    append_everywhere(boot_line(std::chrono::system_clock::now(), message));
    // The debugger output of the design is standard error here.
    std::fprintf(stderr, "%s: %.*s\n", store::kProductFolder, static_cast<int>(message.size()), message.data());
}

void boot_log_init() {
    main_thread_slot() = std::this_thread::get_id();
    base::set_current_thread_name("main");
    write_boot_marker();
    std::error_code ec;
    auto exe = executable_path();
    auto cwd = fs::current_path(ec);
    boot_log(fmt::format("init: exe={} cwd={}", exe ? exe->string() : "(unknown exe)",
                         ec ? std::string("(unknown cwd)") : cwd.string()));
    // Iterates over a returned copy, since each boot_log call locks the targets again and
    // std::mutex is not recursive. Four targets mean four lines in each of four files, so 16
    // appends.
    for (const auto& target : startup_log_targets()) boot_log(fmt::format("init: log target -> {}", target.string()));
}

std::vector<fs::path> startup_log_targets() {
    ensure_targets();
    Targets& t = targets_record();
    std::lock_guard lock(t.mutex);
    return t.paths;
}

std::string error_box_caption() { return fmt::format("{} - Error", kProductTitle); }

std::string error_box_text(std::string_view message, const std::vector<fs::path>& targets) {
    std::string joined;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) joined += "\n";
        joined += targets[i].string();
    }
    return fmt::format("{}\n\n{}\n\nLogs:\n{}", kProductTitle, message, joined);
}

// Logging comes first, so the message is on record before the dialog can block or fail.
void show_error_box(std::string_view message) {
    boot_log(message);
    const std::string caption = error_box_caption();
    const std::string text = error_box_text(message, startup_log_targets());
    // Under test the short circuit skips the dialog call entirely; a dialog that reports false
    // falls back to standard error.
    if (under_test() ||
        !shell::gtk::show_error_dialog(caption, text, std::this_thread::get_id() == main_thread_id())) {
        std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
    }
}

void install_panic_hook() {
    base::set_panic_hook([](const std::string& info) {
        boot_log(fmt::format("panic: {}", info));
        show_error_box(fmt::format("La app falló al iniciar:\n{}", info));
    });
    std::set_terminate([] {
        std::string what = "terminate called without an active exception";
        // An exception_ptr cannot be inspected directly, so it is rethrown here to reach what().
        if (auto current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                what = error.what();
            } catch (...) {
                what = "unknown exception";
            }
        }
        // Also reached on threads of ours, through a noexcept border or a destructor.
        base::report_panic(base::current_thread_name(), what);
        // A terminate handler must not return.
        std::abort();
    });
}

// Setting computed keeps ensure_targets from replacing the test's list, and clearing
// private_folder sends every target down the ordinary folder-creation path.
void reset_boot_log_for_tests(std::vector<fs::path> targets) {
    {
        Targets& t = targets_record();
        std::lock_guard lock(t.mutex);
        t.paths = std::move(targets);
        t.private_folder.reset();
        t.computed = true;
    }
    Marker& m = marker();
    std::lock_guard lock(m.mutex);
    m.written = false;
}

}  // namespace thevorn_overlay_lib::app
