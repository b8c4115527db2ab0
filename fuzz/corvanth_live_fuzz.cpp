// The platform's live answers: the assistant's stream folding never crashes and always answers
// some text or a parse error; two live-dinosaur answers applied one after the other (merge,
// position, dino update, alerts, kept answer) never crash, and the kept dinosaur is the second
// answer's, completed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "corvanth/corv_chat.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth_live/platform_live.hpp"
#include "vornpilot/dino_board.hpp"

namespace {

using namespace thevorn_overlay_lib;

class NoEvents final : public store::PageEvents {
public:
    void emit(std::string_view, const base::OrderedJson&) override {}
    void emit(std::string_view, const base::Json&) override {}
    void emit_direct(std::string_view, const base::OrderedJson&) override {}
    void count_feature(std::string_view) override {}
    void refresh_tray_menu() override {}
};

[[noreturn]] void fault(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto reply = corvanth::fold_corv_stream(input); reply && reply->content.empty()) fault("empty reply", input);

    // Two answers separated by a form feed.
    const auto cut = input.find('\f');
    const auto first = corvanth::read_live_dino_payload(input.substr(0, cut));
    const auto second = corvanth::read_live_dino_payload(cut == std::string_view::npos ? input : input.substr(cut + 1));
    if (!first || !second) return 0;
    static vornpilot::DinoBoard board;
    corvanth_live::PlatformLiveEnv env;
    env.site.base_url = "https://platform.invalid";
    env.token_generation = [] { return std::uint64_t{0}; };
    env.events = std::make_shared<NoEvents>();
    env.move_to = [input](double, double, double, std::optional<double> heading) {
        if (heading && !(*heading >= 0.0 && *heading < 360.0)) fault("heading outside [0, 360)", input);
    };
    env.board = &board;
    auto ids = std::make_unique<corvanth::FeedIdSequence>();
    env.ids = ids.get();
    corvanth_live::PlatformLive live(std::move(env));
    live.apply_live_dino(*first, 0);
    live.apply_live_dino(*second, 0);
    const auto kept = live.platform_snapshot().live;
    if (!kept || kept->in_game != second->in_game) fault("the second answer is not kept", input);
    if (second->dinosaur && (!kept->dinosaur || kept->dinosaur->growth != second->dinosaur->growth)) {
        // NaN growth compares unequal to itself; anything else must be the second answer's.
        if (!(second->dinosaur->growth && *second->dinosaur->growth != *second->dinosaur->growth)) fault("growth changed", input);
    }
    return 0;
}
