// The three stores of the roaming folder (settings, waypoints, local lines) under files they
// cannot use and disks that fail: whatever the fault, the original file is kept (moved aside,
// copied aside or left untouched), and a change made meanwhile reaches the disk once the fault is
// gone, through each store's own timed retry.
#include <linux/capability.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "state/app_state.hpp"
#include "state/position_commands.hpp"
#include "store/local_lines.hpp"
#include "store/save_retry.hpp"
#include "store/settings.hpp"
#include "store/settings_defaults.hpp"
#include "store/settings_patch.hpp"
#include "store/settings_state.hpp"
#include "store/stored_document.hpp"
#include "state_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace st = thevorn_overlay_lib::state;
namespace store = thevorn_overlay_lib::store;
using base::Json;
using namespace std::chrono_literals;
using store_test::read_text;
using store_test::write_text;

// Polls until `done` holds; the limit is generous, never a measurement.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Real time is used here, not the manual clock, because the stores' threads run in real time.
    // The condition is tested before the limit, so it is evaluated at least once.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Root passes every permission check: for as long as this lives, the calling thread (and every
// thread it starts meanwhile) meets the checks an ordinary user meets.
class WithoutFileOverride {
public:
    // If the capabilities cannot be read or set, dropped_ stays false and restore() has nothing to
    // undo.
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the interface spreads the capabilities over two 32-bit words. A number
        // selects its word by division and its bit by remainder: CAP_DAC_OVERRIDE is 1, so word 0,
        // bit 1. Only the effective set is reduced; the permitted set keeps the bits, which is
        // what allows restore() to raise them again.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        }
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutFileOverride() { restore(); }
    // A copy would hold the same saved set and restore it a second time at a moment of its own.
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

    // Acts on the calling thread only, so it must run on the thread that built the object. Threads
    // started in between keep the reduced set. A second call does nothing, which lets a test
    // restore early and leave the rest to the destructor.
    void restore() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
        dropped_ = false;
    }

private:
    // The zero is the process id field, which stands for the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// A full disk under the store's folder: a small file system of its own, filled up, when the
// system lets this process mount one; otherwise the process's file-size limit, which fails the
// same writes (EFBIG instead of ENOSPC) through the same road.
class FullDisk {
public:
    // The folder must exist to serve as a mount point. A mount hides whatever the folder held
    // before, so documents are written after this object is built. When mounting is refused,
    // mounted_ stays false and fill() uses the size limit.
    explicit FullDisk(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0;
    }
    ~FullDisk() {
        // The limit or the filler goes first. The detaching unmount then succeeds even if some
        // file in the folder is still open.
        free();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }

    // Call it once the original document is in place, since afterwards there is no room to write
    // it.
    void fill() {
        if (mounted_) {
            std::FILE* filler = std::fopen((folder_ / "filler").c_str(), "wb");
            ASSERT_NE(filler, nullptr);
            const std::string block(4096, 'f');
            // Each block is flushed at once, so that a lack of space shows up in this loop and not
            // in a later close.
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
            }
            std::fclose(filler);
            return;
        }
        ::signal(SIGXFSZ, SIG_IGN);
        // With the signal ignored, a write beyond the limit returns an error instead of ending the
        // process. Only the soft limit is lowered, to 16 bytes, so free() can raise it again
        // without privileges. The limit holds for all threads of the process.
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit_), 0);
        rlimit tight = saved_limit_;
        tight.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
        limited_ = true;
    }

    // Safe to repeat: the test calls it to end the fault and the destructor calls it again. A
    // missing filler is no error, and limited_ makes sure the limit is put back once.
    void free() {
        if (mounted_) {
            std::error_code ec;
            fs::remove(folder_ / "filler", ec);
        }
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
            ::signal(SIGXFSZ, SIG_DFL);
            limited_ = false;
        }
    }

private:
    fs::path folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_limit_{};
};

// The first four are faults of the document's content. PermissionDenied makes a good document
// unreadable, and the last two leave it readable but make writing fail.
enum class Fault { Deep, WrongShape, OneBadElement, OverTheCap, PermissionDenied, ReadOnlyFolder, FullDisk };

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::Deep: return "nested 1,000,000 deep";
        case Fault::WrongShape: return "wrong shape";
        case Fault::OneBadElement: return "one bad element";
        case Fault::OverTheCap: return "over the cap";
        case Fault::PermissionDenied: return "permission denied";
        case Fault::ReadOnlyFolder: return "read-only folder";
        case Fault::FullDisk: return "full disk then freed";
    }
    return "";
}

// Where the original is while and after the fault acts.
enum class Kept { MovedAside, CopiedAside, Untouched };

// One store as a user meets it: loaded at start, changed once, saved by its own writer.
class StoreUnderTest {
public:
    // load() comes first, since the other calls that touch the store use what it creates.
    // has_change() and has_original() look at a document read back from disk, never at the store's
    // memory.
    virtual ~StoreUnderTest() = default;
    virtual const char* file() const = 0;
    virtual std::string original() const = 0;       // a document holding the original entries
    virtual std::string wrong_shape() const = 0;     // valid JSON the reader cannot use whole
    // Empty when the store has no list of entries; the test then leaves out that fault.
    virtual std::optional<std::string> one_bad_element() const = 0;  // the original plus one unreadable entry
    virtual void load(base::Clock& clock, store::PageEvents& events) = 0;
    virtual bool loaded_original() = 0;
    virtual void change() = 0;
    // A change too large for the stored file, answered at once; none when the store has none.
    virtual std::optional<base::Status> oversized_change() = 0;
    // How long the store's writer waits after a change before it saves.
    virtual std::chrono::milliseconds save_delay() const { return 0ms; }
    virtual bool has_change(const Json& document) const = 0;
    virtual bool has_original(const Json& document) const = 0;
    virtual void close() = 0;
};

// Uses the real reader and writer of the settings, with patches as the change.
class SettingsStore final : public StoreUnderTest {
public:
    const char* file() const override { return "settings.json"; }
    std::string original() const override {
        // With the migration markers, so that loading it writes nothing.
        return R"({"clock": {"war_overlay_default_v1": true}, "corvanth": {"prime_panel_default_enabled_v1": true},
                   "language": "es", "minimap": {"click_to_expand_default_off": true, "radius_m": 777}})";
    }
    std::string wrong_shape() const override { return R"([{"language": "es"}])"; }
    std::optional<std::string> one_bad_element() const override { return std::nullopt; }
    void load(base::Clock& clock, store::PageEvents& events) override {
        events_ = &events;
        state_ = std::make_unique<store::SettingsState>(store::load_settings(), clock);
    }
    // The radius of 777 marks the original document; it works only as long as the defaults use
    // another value.
    bool loaded_original() override { return state_->tree.lock()->at("minimap").at("radius_m") == 777; }
    void change() override { ASSERT_TRUE(store::apply_settings_patch(*state_, *events_, Json{{"language", "en"}})); }
    // 9 << 20 is 9437184 characters in a single value. A success is passed on as such, so that
    // run_case can report that the value was accepted.
    std::optional<base::Status> oversized_change() override {
        auto answer = store::apply_settings_patch(*state_, *events_, Json{{"notes", std::string(9 << 20, 'n')}});
        if (answer) return base::ok();
        return base::fail(answer.error());
    }
    // The clock is a manual one, so this wait passes only when run_case moves the clock on by as
    // much.
    std::chrono::milliseconds save_delay() const override { return 1200ms; }
    bool has_change(const Json& doc) const override { return doc.value("language", "") == "en"; }
    bool has_original(const Json& doc) const override {
        return doc.contains("minimap") && doc["minimap"].value("radius_m", 0) == 777;
    }
    void close() override { state_.reset(); }

private:
    store::PageEvents* events_ = nullptr;
    std::unique_ptr<store::SettingsState> state_;
};

// Goes through a whole application state. Its settings come from memory and their saves are
// dropped, but no waypoint save function is given, so the state's own saving is what gets tested.
class WaypointStore final : public StoreUnderTest {
public:
    const char* file() const override { return "waypoints.json"; }
    std::string original() const override {
        return R"({"version": 1, "waypoints": [{"id": "wp_a", "name": "a", "x": 1, "y": 2},
                                               {"id": "wp_b", "name": "b", "x": 3, "y": 4}]})";
    }
    // The entries are good, but the object that should enclose them is absent.
    std::string wrong_shape() const override {
        return R"([{"id": "wp_a", "name": "a", "x": 1, "y": 2}, {"id": "wp_b", "name": "b", "x": 3, "y": 4}])";
    }
    // The third entry has a string as its x. The reader is expected to drop that entry and keep
    // the other two.
    std::optional<std::string> one_bad_element() const override {
        return R"({"version": 1, "waypoints": [{"id": "wp_a", "name": "a", "x": 1, "y": 2},
                                               {"id": "wp_b", "name": "b", "x": 3, "y": 4},
                                               {"id": "wp_c", "name": "c", "x": "100", "y": 6}]})";
    }
    void load(base::Clock& clock, store::PageEvents& events) override {
        events_ = &events;
        st::AppStateOptions options;
        options.clock = &clock;
        options.load_settings = [] { return store::default_settings(); };
        options.save_settings = [](const Json&) { return base::ok(); };
        state_ = st::AppState::create(std::move(options));
    }
    // The size is checked too, so a damaged third entry that slipped in would be noticed.
    bool loaded_original() override {
        auto list = state_->waypoints.lock();
        return list->size() == 2 && (*list)[0].id == "wp_a" && (*list)[1].id == "wp_b";
    }
    // The name occurs in none of the documents above, so finding it on disk proves that this
    // change was saved.
    void change() override { ASSERT_TRUE(st::add_waypoint_at_pixel(*state_, *events_, 100, 100, "nuevo")); }
    std::optional<base::Status> oversized_change() override {
        auto answer = st::add_waypoint_at_pixel(*state_, *events_, 100, 100, std::string(9 << 20, 'n'));
        if (answer) return base::ok();
        return base::fail(answer.error());
    }
    bool has_change(const Json& doc) const override { return holds(doc, "name", "nuevo"); }
    bool has_original(const Json& doc) const override { return holds(doc, "id", "wp_a") && holds(doc, "id", "wp_b"); }
    void close() override { state_.reset(); }

private:
    // A document without the list counts as not holding the entry, which the polling in run_case
    // reads as not yet saved.
    static bool holds(const Json& doc, const char* key, const char* value) {
        if (!doc.contains("waypoints")) return false;
        for (const auto& w : doc["waypoints"]) {
            if (w.value(key, "") == value) return true;
        }
        return false;
    }
    store::PageEvents* events_ = nullptr;
    std::shared_ptr<st::AppState> state_;
};

class LinesStore final : public StoreUnderTest {
public:
    const char* file() const override { return "local_lines.json"; }
    std::string original() const override {
        return R"({"version": 1, "lines": [{"id": "ll_a", "color": null, "points": [[1, 2], [3, 4]]}]})";
    }
    std::string wrong_shape() const override { return R"([{"id": "ll_a", "color": null, "points": [[1, 2], [3, 4]]}])"; }
    // The second line has one point written as an object instead of a pair. The whole line is
    // expected to go, leaving ll_a alone.
    std::optional<std::string> one_bad_element() const override {
        return R"({"version": 1, "lines": [{"id": "ll_a", "color": null, "points": [[1, 2], [3, 4]]},
                                           {"id": "ll_b", "color": null, "points": [{"px": 1, "py": 2}, [3, 4]]}]})";
    }
    void load(base::Clock& clock, store::PageEvents& events) override {
        events_ = &events;
        // Adding a line takes a settings state as well. This one starts from the defaults and
        // drops its saves, so the lines file is the only document under test.
        settings_ = std::make_unique<store::SettingsState>(store::default_settings(), clock,
                                                           [](const Json&) { return base::ok(); });
        lines_ = std::make_unique<store::LocalLineStore>(clock);
        // The lines are loaded and read under the store's mutex, while change() calls
        // local_line_add without holding it.
        std::lock_guard lock(lines_->mutex);
        store::load_local_lines(*lines_);
    }
    bool loaded_original() override {
        std::lock_guard lock(lines_->mutex);
        return lines_->lines.size() == 1 && lines_->lines[0].id == "ll_a";
    }
    void change() override {
        const std::vector<store::MaproomPointPx> points{{10, 10}, {20, 20}};
        ASSERT_TRUE(store::local_line_add(*settings_, *events_, *lines_, points, std::string("#aabbcc")));
    }
    std::optional<base::Status> oversized_change() override { return std::nullopt; }
    bool has_change(const Json& doc) const override { return holds(doc, "color", "#aabbcc"); }
    bool has_original(const Json& doc) const override { return holds(doc, "id", "ll_a"); }
    // The lines go before the settings, the same order in which the members would be destroyed.
    void close() override {
        lines_.reset();
        settings_.reset();
    }

private:
    static bool holds(const Json& doc, const char* key, const char* value) {
        if (!doc.contains("lines")) return false;
        // The colour may be null in these documents, so the type is checked before the comparison.
        for (const auto& line : doc["lines"]) {
            if (line.contains(key) && line[key].is_string() && line[key] == value) return true;
        }
        return false;
    }
    store::PageEvents* events_ = nullptr;
    std::unique_ptr<store::SettingsState> settings_;
    std::unique_ptr<store::LocalLineStore> lines_;
};

class StoreFaults : public store_test::TempProfile {
protected:
    void TearDown() override {
        // A case that failed half-way may leave the folder locked against its own removal.
        std::error_code ec;
        // The error is ignored because a finished case has already removed the folder.
        fs::permissions(roaming(), fs::perms::owner_all, fs::perm_options::add, ec);
        TempProfile::TearDown();
    }

    fs::path path_of(const StoreUnderTest& store) const { return roaming() / store.file(); }

    // Finds the copies by name: for the settings, entries beginning with "settings.json.corrupt-".
    std::vector<fs::path> aside(const StoreUnderTest& store) const {
        return entries_starting(roaming(), std::string(store.file()) + ".corrupt-");
    }

    std::optional<Json> on_disk(const StoreUnderTest& store) const {
        return base::parse_json_lenient(read_text(path_of(store)));
    }

    // Text that cannot be parsed counts as no change yet, so the file can be polled while the
    // store is still at work on it.
    bool disk_has_change(const StoreUnderTest& store) const {
        auto doc = on_disk(store);
        return doc && store.has_change(*doc);
    }

    // Where the fault leaves the original, and what the file must hold at the end.
    static Kept kept_for(Fault fault) {
        // A denied file belongs to the default: the load could not read it, so the store started
        // without its entries and has to move the file away before writing its own. In the
        // Untouched cases the entries were loaded, so a later save carries them along.
        switch (fault) {
            case Fault::OneBadElement: return Kept::CopiedAside;
            case Fault::ReadOnlyFolder:
            case Fault::FullDisk: return Kept::Untouched;
            default: return Kept::MovedAside;
        }
    }

    static std::string contents_for(const StoreUnderTest& store, Fault fault) {
        switch (fault) {
            // Balanced brackets, two million characters in all, so the nesting depth is the only
            // thing wrong with the text.
            case Fault::Deep: return std::string(1000000, '[') + std::string(1000000, ']');
            case Fault::WrongShape: return store.wrong_shape();
            // Needs a store that has such a document; the test's loop skips the one that has none.
            case Fault::OneBadElement: return *store.one_bad_element();
            case Fault::OverTheCap: {
                std::string text = store.original();
                // Spaces go in before the closing brace until the text is one byte over the cap:
                // with a cap of 100 and a text of 60, 41 spaces make 101. The JSON stays valid, so
                // size alone makes it unusable. The original must be shorter than the cap, or the
                // subtraction would wrap.
                text.insert(text.size() - 1, std::string(store::kStoredDocumentMaxBytes + 1 - text.size(), ' '));
                return text;
            }
            default: return store.original();
        }
    }

    // Whether the fault still acts after the load, so that the first save fails.
    static bool fails_the_save(Fault fault) {
        return fault == Fault::PermissionDenied || fault == Fault::ReadOnlyFolder || fault == Fault::FullDisk;
    }

    // Plays one fault from start to end: place the original, apply the fault, load, change, lift
    // the fault if it blocks saving, wait for the retry, then compare what is on disk. A fatal
    // assertion leaves this function only, so the remaining cases still run.
    void run_case(StoreUnderTest& store, Fault fault) {
        SCOPED_TRACE(std::string(store.file()) + ": " + fault_name(fault));
        const fs::path path = path_of(store);
        const std::string text = contents_for(store, fault);
        fs::create_directories(roaming());
        std::optional<FullDisk> disk;
        // The disk is set up before the document is written, because its mount would otherwise
        // hide the file.
        if (fault == Fault::FullDisk) disk.emplace(roaming());
        write_text(path, text);

        std::optional<WithoutFileOverride> as_a_user;
        // Must precede the load: threads that the store starts inherit the reduced rights, and
        // with root's rights neither permission fault would have an effect.
        if (fault == Fault::PermissionDenied || fault == Fault::ReadOnlyFolder) as_a_user.emplace();
        if (fault == Fault::PermissionDenied) fs::permissions(path, fs::perms::none);
        if (fault == Fault::ReadOnlyFolder) {
            // Reading and entering stay allowed, so the document loads, but no entry can be
            // created, renamed or removed in the folder.
            fs::permissions(roaming(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        }
        // Filled only now, after the original has been stored and before the store loads it.
        if (disk) disk->fill();

        // Delays and retries measured on this clock pass only when the test advances it, so no
        // retry can come due before the fault is lifted.
        base::ManualClock clock;
        store_test::RecordingEvents events;
        store_test::LogCapture log;
        store.load(clock, events);
        // The original entries are expected in memory when the document itself was usable, or when
        // a single bad entry could be left out. Otherwise the store must start without them.
        EXPECT_EQ(store.loaded_original(), fault == Fault::OneBadElement || kept_for(fault) == Kept::Untouched);
        if (fault == Fault::OverTheCap) {
            if (auto refused = store.oversized_change()) {
                ASSERT_FALSE(*refused) << "an oversized value was accepted";
                EXPECT_EQ(refused->error(), "too-large");
            }
        }

        store.change();
        if (fails_the_save(fault)) {
            // Lets the writer's own delay run out so that it makes the save that is meant to fail.
            // The wait then ends with the warning about it.
            clock.advance(store.save_delay());
            ASSERT_TRUE(eventually([&] {
                for (const auto& line : log.warnings()) {
                    if (line.find("failed") != std::string::npos) return true;
                }
                return false;
            })) << "no failed save was reported";
            // The store's threads keep meeting the fault; this thread may look at the file again.
            if (as_a_user) as_a_user->restore();
            EXPECT_TRUE(read_text(path) == text) << "the original was changed while the fault acted";
            // While nothing can be saved, nothing may be set aside either: the original has to
            // stay where it is.
            EXPECT_TRUE(aside(store).empty());
            // Each fault is lifted in its own way, and the store is not told about it.
            if (fault == Fault::PermissionDenied) fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
            if (fault == Fault::ReadOnlyFolder) fs::permissions(roaming(), fs::perms::owner_all, fs::perm_options::add);
            if (disk) disk->free();
        }

        // The fault is gone: the change lands without another change, through the timed retry.
        ASSERT_TRUE(eventually([&] {
            // The clock moves on in every round, because a thread may start its wait only after an
            // earlier advance. The longer of the two delays covers both the normal save and the
            // retry, and the short real sleep gives the threads time to act.
            clock.advance(std::max<std::chrono::nanoseconds>(store.save_delay(), store::kSaveRetryDelay));
            std::this_thread::sleep_for(20ms);
            return disk_has_change(store);
        })) << "the change never reached the disk";
        // The store is closed before the final checks, which look only at files.
        store.close();

        const auto doc = on_disk(store);
        ASSERT_TRUE(doc);
        const auto copies = aside(store);
        switch (kept_for(fault)) {
            case Kept::MovedAside:
                ASSERT_EQ(copies.size(), 1u);
                // Compared as a bool, because a failed EXPECT_EQ would print both texts, and these
                // can run to millions of characters.
                EXPECT_TRUE(read_text(copies[0]) == text) << "the copy set aside differs from the original";
                // The new document starts from what the store had in memory, so the old entries
                // are in the copy alone.
                EXPECT_FALSE(store.has_original(*doc));
                break;
            case Kept::CopiedAside:
                ASSERT_EQ(copies.size(), 1u);
                EXPECT_TRUE(read_text(copies[0]) == text) << "the copy kept differs from the original";
                // The good entries are in both places: in the copy with the bad one, and in the
                // new document with the change.
                EXPECT_TRUE(store.has_original(*doc));
                break;
            case Kept::Untouched:
                EXPECT_TRUE(copies.empty());
                EXPECT_TRUE(store.has_original(*doc));
                break;
        }
        EXPECT_TRUE(entries_starting(roaming(), std::string(store.file()) + ".tmp").empty()) << "a temporary file was left";
        // The unmount comes first, since a folder that is still a mount point cannot be removed.
        // Removing it gives the next case an empty start, so its count of copies begins at zero.
        disk.reset();
        fs::remove_all(roaming());
    }
};

// Three stores with seven faults each, less the one combination that does not apply, make 20
// cases. The same store objects serve all faults, since load() replaces what the case before left.
TEST_F(StoreFaults, OriginalIsKeptAndTheChangeLandsOnceTheFaultIsGone) {
    SettingsStore settings;
    WaypointStore waypoints;
    LinesStore lines;
    for (StoreUnderTest* store : std::initializer_list<StoreUnderTest*>{&settings, &waypoints, &lines}) {
        for (Fault fault : {Fault::Deep, Fault::WrongShape, Fault::OneBadElement, Fault::OverTheCap,
                            Fault::PermissionDenied, Fault::ReadOnlyFolder, Fault::FullDisk}) {
            // The settings document has no list whose entries could be dropped one by one.
            if (fault == Fault::OneBadElement && !store->one_bad_element()) continue;
            run_case(*store, fault);
        }
    }
}

}  // namespace
