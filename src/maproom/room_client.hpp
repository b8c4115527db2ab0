#pragma once
// One map-room client: the shared room record behind the room mutex, its outbox, the presence
// throttle, the room and voice commands, the incoming-message handler and the connection
// thread that links them to the platform. The program holds one; tests run several at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"
#include "commands/maproom_commands.hpp"
#include "maproom/room_records.hpp"
#include "overlay_core/map_source.hpp"
#include "overlay_core/move_tracker.hpp"
#include "store/page_events.hpp"

namespace thevorn_overlay_lib::maproom {

// Bounds of the queue towards the platform: while it cannot be reached, the oldest presence
// texts give way; anything else that does not fit fails its command.
inline constexpr std::size_t kMaxOutboxTexts = 512;
inline constexpr std::size_t kMaxQueuedTextBytes = 64 * 1024;

// Where and how the connection thread reaches the room websocket.
struct RoomConnectionSettings {
    std::string ws_url;          // "wss://host/ws", or "ws://127.0.0.1:port/ws" for a loopback fake
    std::string origin;          // the "Origin" header: the platform origin, unchanged
    std::string extra_ca_file;   // a PEM file trusted besides the system roots (tests)
    std::chrono::milliseconds token_wait{2000};
    std::chrono::milliseconds read_pass{200};
    std::chrono::milliseconds write_timeout{15000};
    std::chrono::milliseconds connect_timeout{15000};  // TCP, TLS and the handshake, each
    std::chrono::milliseconds idle_timeout{40000};     // a ping after half of it in silence
    std::chrono::milliseconds backoff_first{5000};
    std::chrono::milliseconds backoff_max{60000};
    std::chrono::milliseconds stable_after{10000};     // an opening this long resets the backoff
    std::chrono::milliseconds pause_with_texts{80};
    std::chrono::milliseconds pause_empty{800};
    std::size_t max_frame_bytes = 4 * 1024 * 1024;
    int max_redirects = 3;
};

struct MaproomClientOptions {
    std::shared_ptr<store::PageEvents> events;
    // The basemap selected now; read again at every conversion.
    std::function<overlay_core::MapSource()> map_source;
    // The movement tracker's last position, none before the first.
    std::function<std::optional<overlay_core::TrackSample>()> last_position;
    std::function<std::optional<std::string>()> load_token;
    // Changes with every sign-in and sign-out; a change wakes a waiting connection thread.
    std::function<std::uint64_t()> token_generation;
    RoomConnectionSettings connection;
    base::Clock* clock = nullptr;  // the presence throttle's; default base::system_clock()
    // Starts the connection thread; false when it could not be started.
    std::function<bool(std::function<void()>)> start_thread;
    // Called when an event is about to go out while this thread holds the room mutex (a fault:
    // a slow window would hold up the connection). Default: an error line.
    std::function<void(std::string_view event)> on_emit_under_lock;
};

class RoomConnection;

// The room record behind the room mutex: the published part, the queue towards the platform and
// what is kept of the user's choices.
struct MaproomShared {
    MaproomState state;
    std::deque<std::string> outbox;
    std::optional<std::string> pendingRoom;
    std::optional<std::string> voiceRange;
    bool voiceActive = false;
    // The room (or pending join) the user has not left; joined again after a drop.
    std::optional<std::string> rejoin;
};

class MaproomClient final : public commands::MaproomServices {
public:
    explicit MaproomClient(MaproomClientOptions options);
    // Stops and joins the connection thread (the program's client lives until the end).
    ~MaproomClient() override;
    MaproomClient(const MaproomClient&) = delete;
    MaproomClient& operator=(const MaproomClient&) = delete;

    // ---- the record and its publication ----
    // Queues one text, creating the record; "message-too-large" past 64 KiB, "outbox-full" when
    // 512 texts wait and none of them is a presence text.
    base::Status maproom_outbox_push(std::string text);
    // Copies the published part under the mutex, then emits "maproom://state" without it.
    void emit_maproom_state();
    // A connection failure: out of the room, the text as error; skipped without a record.
    void set_maproom_status(std::string text);
    // Starts the connection thread once; a thread that cannot start leaves the next call to try.
    void ensure_maproom_thread();
    bool thread_started() const { return started_.load(); }

    MaproomState snapshot();
    bool record_exists();
    std::vector<std::string> outbox_texts();
    std::optional<std::string> pending_room();
    std::optional<std::string> rejoin_room();
    std::optional<std::string> voice_range();
    bool voice_active();

    // ---- incoming ----
    // One text frame from the platform; what cannot be used is dropped without a trace.
    void handle_maproom_message(std::string_view text);

    // ---- presence ----
    // Every position of the road; at most one accepted call per 500 ms across all threads.
    void send_presence_update(double x, double y, std::optional<double> heading);

    // ---- the commands ----
    void ensure_thread() override { ensure_maproom_thread(); }
    base::OrderedJson state() override;
    void outbox_push(std::string text) override;
    base::Result<base::OrderedJson> create() override;
    base::Result<base::OrderedJson> join(std::string room) override;
    void leave() override;
    base::Status add_mark(std::optional<std::string> label) override;
    base::Status add_mark_px(double px, double py, std::optional<std::string> label) override;
    base::Status add_note_px(double px, double py, std::string text) override;
    base::Status add_line_px(commands::PointList points) override;
    base::Status remove_overlay(std::string kind, std::string id) override;
    base::Status clear_overlays(std::string kind) override;
    base::Status set_color(std::string color) override;
    base::Status set_allow_profiles(bool allow) override;
    base::Status set_profile_loaded(std::string profile_id, bool loaded) override;
    base::Status send_json(std::string payload) override;
    base::Status friends_presence() override;
    std::array<double, 2> world_to_px(double lat, double lon) override;
    base::Status voice_set_presence(bool active, std::optional<std::string> range) override;
    base::Status voice_set_range(std::string range) override;
    base::Status voice_set_share(std::string field, bool enabled) override;

    // ---- the connection thread's steps ----
    // The opening: connected, error cleared, the preamble (hello, voice presence, a rejoin) in
    // front of the outbox; answers the whole outbox as the first batch.
    std::vector<std::string> open_connection();
    // The whole outbox, oldest first (empty without a record).
    std::vector<std::string> take_outbox();
    // Texts a failed send did not deliver go back in front, in their order.
    void requeue_front(std::vector<std::string> unsent);
    // The disconnect step; answers whether texts are still queued.
    bool close_connection();

    const MaproomClientOptions& options() const { return options_; }

private:
    using Shared = MaproomShared;
    class RoomLock;

    Shared& record_locked();
    static base::Status push_locked(Shared& shared, std::string text);
    bool in_room_locked() const;
    bool room_awaited_locked() const;
    base::Status require_in_room();
    void emit(std::string_view name, const base::OrderedJson& payload);
    overlay_core::MapSource map_source() const;

    void apply_snapshot(const base::Json& message);
    void apply_overlay(const std::string& type, const base::Json& message);
    void apply_update(const base::Json& message);
    void apply_player_joined(const base::Json& message);
    void leave_room_state(std::string error, bool clear_status);

    MaproomClientOptions options_;
    mutable std::mutex mutex_;  // the room mutex
    std::optional<Shared> record_;

    std::mutex presence_mutex_;  // the presence lock, never held with the room mutex
    std::optional<base::MonoTime> presence_accepted_;

    std::atomic<bool> started_{false};
    std::unique_ptr<RoomConnection> connection_;
};

}  // namespace thevorn_overlay_lib::maproom
