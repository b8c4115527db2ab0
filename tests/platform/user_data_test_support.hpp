#pragma once
// Shared by the key-store tests: a temporary folder, and several processes of the key tool
// started together.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace user_data_test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "thevorn_keys_XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct ToolRun {
    int status = -1;  // exit code, -1 when the process did not end normally
    std::string out;
};

// Starts one process per argument list, all blocked on one shared standard input, then closes
// it so they go at once; collects what each printed.
inline std::vector<ToolRun> run_together(const std::vector<std::vector<std::string>>& commands) {
    int start[2];
    if (::pipe(start) != 0) return {};
    std::vector<pid_t> pids;
    std::vector<int> outputs;
    for (const auto& command : commands) {
        int out[2];
        if (::pipe(out) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, start[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, start[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            break;
        }
        pids.push_back(pid);
        outputs.push_back(out[0]);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::vector<ToolRun> runs(pids.size());
    for (std::size_t i = 0; i < pids.size(); ++i) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(outputs[i], buffer, sizeof buffer)) > 0) runs[i].out.append(buffer, static_cast<std::size_t>(n));
        ::close(outputs[i]);
        int status = 0;
        if (::waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status)) runs[i].status = WEXITSTATUS(status);
    }
    return runs;
}

// The tool's blob and store kind, from its two output lines.
struct ToolBlob {
    std::vector<std::uint8_t> blob;
    std::string kind;
};

inline std::optional<ToolBlob> parse_tool_output(const std::string& out) {
    const auto line_end = out.find('\n');
    if (line_end == std::string::npos || line_end % 2 != 0) return std::nullopt;
    ToolBlob parsed;
    for (std::size_t i = 0; i < line_end; i += 2) {
        parsed.blob.push_back(static_cast<std::uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
    }
    parsed.kind = out.substr(line_end + 1);
    while (!parsed.kind.empty() && parsed.kind.back() == '\n') parsed.kind.pop_back();
    return parsed;
}

}  // namespace user_data_test
