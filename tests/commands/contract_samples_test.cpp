// The core's samples that the page tests hold their scripted core to (web/test/core-samples.json),
// through the real dispatcher: every refusal word for word, and the answers of the commands this
// layer serves by value (or by shape, where a sample says so). The room conversions and the
// platform records have their samples checked beside their own code.
#include <set>

#include "../core_samples.hpp"
#include "commands_test_support.hpp"

namespace {

using namespace commands_test;

const std::set<std::string> kCheckedElsewhere = {"maproom_world_to_px", "corvanth_refresh_storage"};

TEST(ContractSamples, TheCoreRefusesAndAnswersAsTheSamplesSay) {
    Harness h;  // the default settings: the community render's calibration
    std::size_t refusals = 0;
    std::size_t answers = 0;
    for (const auto& sample : core_samples::all()) {
        if (!sample.event.empty()) continue;
        if (sample.error) {
            const auto answer = h.call(sample.cmd, sample.args);
            ASSERT_FALSE(answer.has_value()) << sample.label();
            EXPECT_EQ(answer.error(), *sample.error) << sample.label();
            ++refusals;
            continue;
        }
        if (kCheckedElsewhere.contains(sample.cmd)) continue;
        ASSERT_TRUE(sample.answer) << sample.label();
        const auto answer = h.call(sample.cmd, sample.args);
        ASSERT_TRUE(answer.has_value()) << sample.label() << ": " << answer.error();
        EXPECT_EQ(core_samples::answer_difference(sample, *answer), "") << sample.label();
        ++answers;
    }
    EXPECT_GE(refusals, 10U);
    EXPECT_GE(answers, 5U);
}

// A sample names a command of the table, with arguments the command reads.
TEST(ContractSamples, NameCommandsOfTheTable) {
    for (const auto& sample : core_samples::all()) {
        if (!sample.event.empty()) continue;
        EXPECT_NE(find_command(sample.cmd), nullptr) << sample.label();
        EXPECT_TRUE(sample.answer.has_value() != sample.error.has_value()) << sample.label() << ": an answer or an error";
    }
}

}  // namespace
