/*
 * Starts the built program as a child process in private folders and watches it from outside. A
 * Sandbox prepares folders and environment, a Program spawns the child there with its output sent
 * to files, and tests poll those files, the exit status and the X window tree until something
 * holds or a limit passes. The Sandbox has to outlive its Programs, because its destructor deletes
 * the folders they run in; declaring it first gives that order.
 */
#include "program_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

extern char** environ;

namespace program_test {

// The condition is tested before the clock, so it runs at least once even with a zero limit, and a
// true result wins over a deadline that has just passed. A slow condition can stretch the wait
// beyond the limit.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A file that does not exist yet reads as an empty string, which lets callers poll a log before
// the child has created it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A last line without its newline is returned too, so a log read while it is being written can end
// in a partial line.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ------------------------------------------------------------------ Sandbox

Sandbox::Sandbox(const std::string& name) {
    // The process id keeps test processes running side by side apart. Within one process the same
    // name gives the same folder again, so leftovers are removed first.
    root = fs::temp_directory_path() / ("thevorn-program-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    bin = root / "bin";
    roaming = root / "roaming";
    local = root / "local";
    runtime = root / "runtime";
    home = root / "home";
    temp = root / "temp";
    cwd = root / "cwd";
    for (const auto& dir : {bin, roaming, local, runtime, home, temp, cwd}) fs::create_directories(dir);
    ::chmod(runtime.c_str(), 0700);
    program = bin / "thevorn-overlay";
    std::error_code ec;
    // A hard link costs no copying but cannot cross file systems; the copy is the fallback for
    // that.
    fs::create_hard_link(THEVORN_OVERLAY_PROGRAM, program, ec);
    if (ec) fs::copy_file(THEVORN_OVERLAY_PROGRAM, program, ec);
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // The error_code form keeps a failed deletion from throwing out of a destructor.
    fs::remove_all(root, ec);
}

std::vector<std::string> Sandbox::environment(const std::vector<std::string>& extra) const {
    // A map holds one value per name, so a later assignment replaces an earlier one instead of
    // adding a duplicate.
    std::map<std::string, std::string> env;
    // From the test's own environment just these four pass through, and one that is unset stays
    // unset rather than becoming empty.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "LANG"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    env["APPDATA"] = roaming.string();
    env["LOCALAPPDATA"] = local.string();
    env["XDG_RUNTIME_DIR"] = runtime.string();
    env["HOME"] = home.string();
    env["TEMP"] = temp.string();
    env["THEVORN_TEST"] = "1";
    for (const auto& item : extra) {
        // Split at the first equals sign, so a value may contain more of them: A=b=c sets A to
        // b=c. Without one the name is removed.
        auto eq = item.find('=');
        if (eq == std::string::npos) {
            env.erase(item);
        } else {
            env[item.substr(0, eq)] = item.substr(eq + 1);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

// Tests pick logs by index, such as 0 for the one beside the executable and 2 for the local data
// folder, so the order must stay.
std::vector<fs::path> Sandbox::boot_logs() const {
    return {bin / "startup.log", temp / "TheVornZandriOverlay/startup.log", local / "TheVornZandriOverlay/startup.log",
            cwd / "startup.log"};
}

// ------------------------------------------------------------------ Program

Program::Program(const Sandbox& sandbox, std::vector<std::string> args, const std::vector<std::string>& extra_env,
                 FileAccess access) {
    // Two starts in one sandbox need separate output files, or the second would truncate what the
    // first has written.
    static int serial = 0;
    const std::string tag = std::to_string(++serial);
    out_ = sandbox.root / ("out-" + tag + ".txt");
    err_ = sandbox.root / ("err-" + tag + ".txt");

    std::vector<std::string> argv_text;
    if (access == FileAccess::AsAUser && ::geteuid() == 0) {
        // The program itself, without the capabilities that let root past file permissions.
        argv_text = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    }
    // After setpriv's "--" this is the command to run. setpriv replaces itself with it, so the
    // child's pid is the program's pid in both cases.
    argv_text.push_back(sandbox.program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_text, so that vector must not change between
    // here and the spawn. The same goes for envp and env_text.
    std::vector<char*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = sandbox.environment(extra_env);
    std::vector<char*> envp;
    for (auto& item : env_text) envp.push_back(item.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Relative names the program opens, such as its fourth log, land in the sandbox. The program
    // and output paths are absolute and are not affected.
    posix_spawn_file_actions_addchdir_np(&actions, sandbox.cwd.c_str());
    // posix_spawn returns its error instead of setting errno. A pid of -1 marks a start that
    // failed, and the other methods test for it.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    // A child that has already ended is collected by this call and needs no signal.
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(10s)) {
        ::kill(pid_, SIGKILL);
        // SIGKILL does not collect the child; waiting here does, so no zombie stays behind.
        wait_exit(10s);
    }
}

std::string Program::transcript() const { return "--- stdout\n" + out() + "--- stderr\n" + err(); }

// Empty means the child never started or was still running at the limit. Once it has ended, later
// calls return the stored status at once.
std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    wait_until([&] { return !running(); }, limit);
    return status_;
}

bool Program::running() {
    // waitpid can collect a child just once, so a stored status ends the question here. Asking
    // again would fail and overwrite the real exit code.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    if (done == pid_) {
        // Signals follow the shell's convention: SIGTERM, number 15, gives 143, while a plain exit
        // keeps its own code.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        status_ = -1;
    }
    return false;
}

// ------------------------------------------------------------------ X windows

namespace {

struct DisplayHandle {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

// Windows may vanish between the list and the question.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::vector<unsigned char> property(Display* display, Window window, const char* name, Atom type) {
    Atom atom = XInternAtom(display, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    // The length counts 32-bit units, so up to 262144 bytes are read.
    if (XGetWindowProperty(display, window, atom, 0, 1 << 16, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit Linux, so the byte count
        // follows the size of long and not the format.
        std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        out.assign(data, data + count * unit);
    }
    if (data != nullptr) XFree(data);
    return out;
}

}  // namespace

// Top-level windows that name their process: children of the root and, under a window manager,
// of its frames. The tree is asked rather than the manager's client list, so a window manager that
// is slow or was started again mid-test cannot hide a window that is there.
std::vector<ClientWindow> client_windows() {
    std::vector<ClientWindow> out;
    DisplayHandle handle;
    Display* display = handle.display;
    if (display == nullptr) return out;
    // The error handler belongs to the whole process, so the previous one is kept and put back at
    // the end.
    auto previous = XSetErrorHandler(ignore_x_errors);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    auto children_of = [&](Window parent) {
        Window root_return = 0, parent_return = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) != 0 && children != nullptr) {
            found.assign(children, children + count);
        }
        if (children != nullptr) XFree(children);
        return found;
    };
    auto add_client = [&](Window window) {
        auto pid = property(display, window, "_NET_WM_PID", XA_CARDINAL);
        // False tells the loop below that this window names no process and may be a frame with the
        // client inside.
        if (pid.size() < sizeof(long)) return false;
        ClientWindow client;
        client.id = window;
        client.pid = *reinterpret_cast<const long*>(pid.data());
        auto name = property(display, window, "_NET_WM_NAME", utf8);
        client.title.assign(name.begin(), name.end());
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0) {
            client.viewable = attributes.map_state == IsViewable;
        }
        out.push_back(client);
        return true;
    };
    for (Window top : children_of(DefaultRootWindow(display))) {
        // A window that names its process is taken as it is; otherwise its direct children are
        // tried, one level down.
        if (add_client(top)) continue;
        for (Window inner : children_of(top)) add_client(inner);
    }
    // Errors arrive asynchronously. The round trip brings in those still on their way while the
    // ignoring handler is in place; the default one would end the test process.
    XSync(display, False);
    XSetErrorHandler(previous);
    return out;
}

std::optional<ClientWindow> main_window_of(pid_t pid) {
    for (auto& client : client_windows()) {
        if (client.pid == pid && client.title == "The Vorn Zandri Overlay") return client;
    }
    return std::nullopt;
}

bool iconify(unsigned long window) {
    DisplayHandle handle;
    if (handle.display == nullptr) return false;
    // True means that the request was sent, not that the window is minimised, so callers poll the
    // map state afterwards.
    bool sent = XIconifyWindow(handle.display, window, DefaultScreen(handle.display)) != 0;
    XSync(handle.display, False);
    return sent;
}

}  // namespace program_test
