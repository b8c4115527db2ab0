/*
 * Answers window and process queries from maps in memory that a test fills and changes. One mutex
 * guards the records, the process names, the foreground id and the counters. Queries about a
 * single window's record go through read_record, which locks, finds the record and applies a small
 * function to it, so a change shows in the next query.
 */
#include "base/text.hpp"
#include "platform/window_system.hpp"

namespace platform {

ProcessIdSet FakeWindowSystem::process_ids_by_name(std::string_view image_name) {
    std::lock_guard lock(mutex_);
    ++process_lookups_;
    ProcessIdSet found;
    for (const auto& [pid, name] : processes_) {
        // Several processes may share a name, and letter case is ignored for ASCII only.
        if (base::ascii_iequals(name, image_name)) found.insert(pid);
    }
    return found;
}

std::vector<WindowId> FakeWindowSystem::top_level_windows() {
    std::lock_guard lock(mutex_);
    std::vector<WindowId> ids;
    // The map yields ids in ascending order, which says nothing about stacking.
    for (const auto& entry : windows_) ids.push_back(entry.first);
    return ids;
}

namespace {

// One field of a window's record, or `fallback` for a window that does not exist.
template <class T, class F>
T read_record(std::mutex& mutex, const std::map<WindowId, FakeWindowSystem::Record>& windows, WindowId window,
              T fallback, F field) {
    // The mutex is not recursive, so the caller must not hold it already.
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    // The result is built as a T while the lock is still held, so no reference into the map gets
    // out.
    return it == windows.end() ? fallback : T(field(it->second));
}

}  // namespace

std::optional<ProcessId> FakeWindowSystem::window_process(WindowId window) {
    // T is spelled out because std::nullopt alone would deduce the wrong type. A record whose pid
    // was never set answers 0, not none.
    return read_record<std::optional<ProcessId>>(mutex_, windows_, window, std::nullopt,
                                                 [](const Record& r) { return r.pid; });
}
bool FakeWindowSystem::is_visible(WindowId window) {
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.visible; });
}
bool FakeWindowSystem::has_owner(WindowId window) {
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.owned; });
}
std::optional<ScreenRect> FakeWindowSystem::outer_rect(WindowId window) {
    return read_record<std::optional<ScreenRect>>(mutex_, windows_, window, std::nullopt, [](const Record& r) {
        if (!r.client) return std::optional<ScreenRect>();
        // The frame is added on both sides: a client area at (100, 50) of 800 by 600 with frame 4
        // gives (96, 46) and 808 by 608.
        return std::optional<ScreenRect>(ScreenRect{r.client->x - r.frame, r.client->y - r.frame,
                                                    r.client->width + 2 * r.frame, r.client->height + 2 * r.frame});
    });
}
std::optional<ScreenRect> FakeWindowSystem::client_rect(WindowId window) {
    return read_record<std::optional<ScreenRect>>(mutex_, windows_, window, std::nullopt,
                                                  [](const Record& r) { return r.client; });
}
bool FakeWindowSystem::is_iconic(WindowId window) {
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.iconic; });
}
bool FakeWindowSystem::is_mapped(WindowId window) {
    // A minimised window counts as unmapped even while its mapped flag is true.
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.mapped && !r.iconic; });
}
bool FakeWindowSystem::is_topmost(WindowId window) {
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.topmost; });
}
bool FakeWindowSystem::is_tool_window(WindowId window) {
    return read_record(mutex_, windows_, window, false, [](const Record& r) { return r.tool; });
}

std::optional<WindowId> FakeWindowSystem::foreground() {
    std::lock_guard lock(mutex_);
    return foreground_;
}

void FakeWindowSystem::raise_topmost(WindowId window) {
    std::lock_guard lock(mutex_);
    // Counts each request, even for an unknown window; the foreground window stays as it was.
    ++raises_;
    if (auto it = windows_.find(window); it != windows_.end()) it->second.topmost = true;
}

void FakeWindowSystem::make_tool_window(WindowId window) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(window); it != windows_.end()) it->second.tool = true;
}

void FakeWindowSystem::set_window(WindowId window, Record record) {
    std::lock_guard lock(mutex_);
    // Replaces the whole record, so topmost and tool flags set earlier last only if the new record
    // carries them; edit keeps the other fields.
    windows_[window] = record;
}

void FakeWindowSystem::remove_window(WindowId window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
    // Keeps foreground from naming a window that was just removed.
    if (foreground_ == window) foreground_.reset();
}

void FakeWindowSystem::edit(WindowId window, const std::function<void(Record&)>& change) {
    std::lock_guard lock(mutex_);
    // The callback runs under the mutex, so it must not call back into this object, and its
    // reference must not be kept afterwards.
    if (auto it = windows_.find(window); it != windows_.end()) change(it->second);
}

void FakeWindowSystem::set_process(ProcessId pid, std::string image_name) {
    std::lock_guard lock(mutex_);
    processes_[pid] = std::move(image_name);
}

void FakeWindowSystem::remove_process(ProcessId pid) {
    std::lock_guard lock(mutex_);
    // Window records keep this pid, so window_process still reports it.
    processes_.erase(pid);
}

void FakeWindowSystem::set_foreground(std::optional<WindowId> window) {
    std::lock_guard lock(mutex_);
    // The id is not checked against the records, so foreground can name a window that has none.
    foreground_ = window;
}

std::size_t FakeWindowSystem::process_lookups() const {
    std::lock_guard lock(mutex_);
    return process_lookups_;
}

std::size_t FakeWindowSystem::raises() const {
    std::lock_guard lock(mutex_);
    return raises_;
}

}  // namespace platform
