/*
 * Follows an event from the sending helpers through the headless shell to the pages of two windows
 * and to listeners in the core. Besides delivery it covers an illegal name, a legal name outside
 * the event table and a payload that fails to turn into JSON. A log sink catches the lines that
 * tell these failures apart. After sending, the tests run the backend's pending work before they
 * look at the windows.
 */
#include "app/events.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <stdexcept>

#include "app/app_config.hpp"
#include "base/log.hpp"
#include "store/page_events.hpp"
#include "shell/headless/backend.hpp"

// A record whose JSON form cannot be written.
struct Unwritable {};
// A template, so it fits whichever JSON type the sender builds. The JSON library finds it by
// argument-dependent lookup, so it must stay in the namespace of Unwritable.
template <class JsonType>
void to_json(JsonType&, const Unwritable&) {
    throw std::runtime_error("no JSON form for this record");
}

namespace {

namespace events = thevorn_overlay_lib::events;
using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

struct Record {
    std::string logger;
    spdlog::level::level_enum level;
    std::string text;
};

class RecordingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<Record> records() {
        // Called from outside the logging path, so it takes the sink's mutex itself and returns a
        // copy that later log lines cannot change.
        std::lock_guard lock(mutex_);
        return records_;
    }

protected:
    // The base class already holds mutex_ here; locking it again would deadlock.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The name and text of the message are views that last for this call, so they are copied
        // into strings.
        records_.push_back({std::string(msg.logger_name.begin(), msg.logger_name.end()), msg.level,
                            std::string(msg.payload.begin(), msg.payload.end())});
    }
    void flush_() override {}

private:
    std::vector<Record> records_;
};

// Two windows whose pages listen to the events of the test, and a core listener.
class EmitEvent : public ::testing::Test {
protected:
    void SetUp() override {
        // Added before the app is built, so a warning during start-up is caught as well.
        base::log::add_sink(sink_);
        shell::Context context;
        context.permissions = thevorn_overlay_lib::app::app_permissions();  // pages subscribe through it
        for (const char* label : {"main", "minimap"}) {
            shell::WindowConfig window;
            window.label = label;
            context.windows.push_back(window);
        }
        auto owned = std::make_unique<HeadlessBackend>();
        // Taken before the move empties owned.
        backend_ = owned.get();
        app_ = *shell::Builder().build(std::move(context), std::move(owned));
        ASSERT_TRUE(app_->start());
        for (const char* label : {"main", "minimap"}) {
            int handler = 1;
            // The last name is not in the core's table. The pages subscribe to it all the same, so
            // it would show up in a window if it were sent.
            for (const char* event : {"position://update", "clock://side", "waypoints://changed", "mapa://ñandú"}) {
                ASSERT_TRUE(backend_->invoke(*app_, label, "plugin:event|listen", {{"event", event}, {"handler", handler++}}));
            }
        }
        // The core side takes any name, so an illegal one would show up here if it were sent.
        for (const char* event : {"position://update", "bad name", "a.b"}) {
            // The three names share one list that stores payloads without their names, so an empty
            // core_ means that none of them arrived.
            app_->listen(event, [this](const base::Json& payload) { core_.push_back(payload); });
        }
    }
    // The log outlives the test, so the sink has to be taken off again or it would go on
    // collecting.
    void TearDown() override { base::log::remove_sink(sink_); }

    // The label must belong to an existing window; a window of another type makes the cast throw.
    HeadlessWindow& window(const char* label) { return dynamic_cast<HeadlessWindow&>(*app_->window(label)); }
    std::vector<Record> warnings() {
        std::vector<Record> out;
        for (auto& record : sink_->records()) {
            // Levels are ordered, so errors are included along with warnings.
            if (record.level >= spdlog::level::warn) out.push_back(record);
        }
        return out;
    }

    std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
    HeadlessBackend* backend_ = nullptr;
    std::shared_ptr<shell::App> app_;
    std::vector<base::Json> core_;
};

TEST_F(EmitEvent, ReachesEveryWindowAndCoreListenerWithItsPayload) {
    // Three payload forms are sent: an object, a bare boolean and none, which arrives as null.
    events::emit_event(*app_, "position://update", base::Json{{"px", 10.5}, {"py", 3}});
    events::emit_event(*app_, "clock://side", true);
    events::emit_event(*app_, "waypoints://changed");
    backend_->run_pending();
    for (const char* label : {"main", "minimap"}) {
        const auto& got = window(label).events;
        ASSERT_EQ(got.size(), 3u) << label;
        EXPECT_EQ(got[0].name, "position://update");
        EXPECT_EQ(got[0].payload["px"], 10.5);
        EXPECT_EQ(got[1].payload, true);
        EXPECT_TRUE(got[2].payload.is_null());
    }
    // The core listens to just one of the three events sent, hence one entry.
    ASSERT_EQ(core_.size(), 1u);
    EXPECT_EQ(core_[0]["py"], 3);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(EmitEvent, IllegalNameSendsNothingAndWarnsOnce) {
    // The last name hides a zero-width space. Its literal is split because the "a" of "ate" is a
    // hex digit and would be read as part of the escape.
    for (const char* name : {"bad name", "a.b", "", "pos://upd\xE2\x80\x8B" "ate"}) {
        events::emit_event(*app_, name, base::Json{{"x", 1}});
    }
    backend_->run_pending();
    EXPECT_TRUE(window("main").events.empty());
    EXPECT_TRUE(core_.empty());
    auto warned = warnings();
    ASSERT_EQ(warned.size(), 4u);
    EXPECT_EQ(warned[0].logger, "thevorn_overlay_lib::events");
    EXPECT_EQ(warned[0].text,
              "emit bad name failed: only alphanumeric, '-', '/', ':', '_' permitted for event names: \"bad name\"");
    EXPECT_TRUE(warned[1].text.starts_with("emit a.b failed: ")) << warned[1].text;
}

// The core sends only the names of its event table, which the page contract lists: a legal name
// outside it reaches no window and no core listener, from every way of sending, and each try
// is one error line.
TEST_F(EmitEvent, ANameOutsideTheEventTableIsNotSent) {
    // Four ways of sending are tried: a string, ready JSON, the direct helper and the page-events
    // sink.
    events::emit_event(*app_, "mapa://ñandú", std::string("texto"));
    events::emit_event(*app_, "mapa://ñandú", base::OrderedJson("texto"));
    events::emit_direct(*app_, "mapa://ñandú", true);
    events::page_events(*app_)->emit_direct("mapa://ñandú", base::OrderedJson(true));
    backend_->run_pending();
    EXPECT_TRUE(window("main").events.empty());
    const auto warned = warnings();
    ASSERT_EQ(warned.size(), 4u);
    for (const auto& record : warned) {
        // An unknown name is an error, while an illegal one is a warning. The direct helper
        // reports it too, although it stays silent about illegal names.
        EXPECT_EQ(record.level, spdlog::level::err);
        EXPECT_EQ(record.text, "emit mapa://ñandú failed: not an event of the core's table");
    }
}

TEST_F(EmitEvent, DirectEmitDropsAFailureWithoutALine) {
    events::emit_direct(*app_, "bad name", true);
    // A legal send follows the dropped one, to show that the failure does not disturb later
    // events.
    events::emit_direct(*app_, "clock://side", false);
    backend_->run_pending();
    ASSERT_EQ(window("main").events.size(), 1u);
    EXPECT_EQ(window("main").events[0].payload, false);
    EXPECT_TRUE(warnings().empty());
}

// Nothing is sent, not even null: one warning names the event and the writer's failure, from
// the event helper and from the application's page-events sink alike.
TEST_F(EmitEvent, APayloadThatCannotBeWrittenWarnsAndSendsNothing) {
    // The writer's exception must not escape from the helper; its text becomes the end of the
    // warning.
    events::emit_event(*app_, "clock://side", Unwritable{});
    thevorn_overlay_lib::store::emit_value(*events::page_events(*app_), "clock://side", Unwritable{});
    backend_->run_pending();
    EXPECT_TRUE(window("main").events.empty());
    const auto warned = warnings();
    ASSERT_EQ(warned.size(), 2u);
    for (const auto& record : warned) {
        EXPECT_EQ(record.logger, "thevorn_overlay_lib::events");
        EXPECT_EQ(record.level, spdlog::level::warn);
        EXPECT_EQ(record.text, "emit clock://side failed: no JSON form for this record");
    }
}

}  // namespace
