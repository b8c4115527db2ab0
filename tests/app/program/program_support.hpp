#pragma once
// Real starts of the built program: a private set of folders per test, the child's output in
// files, bounded waits, and the top-level windows the window manager knows of.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until `done` holds or `limit` passes; the limit is generous, never a measurement.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s);

std::string read_file(const fs::path& path);
std::vector<std::string> lines_of(const fs::path& path);

// Every folder the program writes to, below one fresh root; the program itself is linked (or
// copied) into bin/ so that the start-up log beside the executable is ours too.
struct Sandbox {
    explicit Sandbox(const std::string& name);
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path root, bin, program, roaming, local, runtime, home, temp, cwd;

    // The environment of a start: the display, PATH, the folders and THEVORN_TEST=1, then `extra`
    // ("NAME=value" sets, "NAME" removes).
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

    // The four start-up logs, in target order.
    std::vector<fs::path> boot_logs() const;
};

// How a start meets the file system: as the test runs, or as an ordinary user would even when the
// test runs as root (no override of file permissions).
enum class FileAccess { AsTheTest, AsAUser };

class Program {
public:
    Program(const Sandbox& sandbox, std::vector<std::string> args, const std::vector<std::string>& extra_env = {},
            FileAccess access = FileAccess::AsTheTest);
    ~Program();  // a child still running is ended
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }
    // Both outputs, for failure messages.
    std::string transcript() const;

    // The exit code (128 + signal for a signal) once the child ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 60s);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path out_, err_;
};

struct ClientWindow {
    unsigned long id = 0;
    long pid = 0;
    std::string title;
    bool viewable = false;
};

// The top-level windows that name their process (_NET_WM_PID), with their title and map state.
std::vector<ClientWindow> client_windows();
std::optional<ClientWindow> main_window_of(pid_t pid);
// Asks the window manager to minimise the window.
bool iconify(unsigned long window);

}  // namespace program_test
