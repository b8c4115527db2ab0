#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/gtk/painting_mode.hpp"

namespace {

namespace fs = std::filesystem;

// What the device folder holds decides it: a card node alone (a display controller, or a GPU
// whose render node is hidden from us) does not make GL painting worth it.
TEST(PaintingMode, OnlyARenderNodeCountsAsAGpu) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;  // empty: the folder does not exist
        bool gpu;
    };
    const std::vector<Case> cases = {
        {"no folder", {}, false},
        {"empty folder", {"."}, false},
        {"card only", {"card0"}, false},
        {"card and render node", {"card0", "renderD128"}, true},
        {"render node alone", {"renderD129"}, true},
        {"by-path links only", {"by-path"}, false},
    };
    const fs::path root = fs::path(::testing::TempDir()) / "painting-mode";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dri = root / c.name;
        fs::remove_all(dri);
        for (const auto& entry : c.entries) {
            fs::create_directories(dri);
            if (entry != ".") std::ofstream(dri / entry).put('\0');
        }
        EXPECT_EQ(shell::gtk::gpu_render_node_present(dri), c.gpu);
    }
    fs::remove_all(root);
}

}  // namespace
