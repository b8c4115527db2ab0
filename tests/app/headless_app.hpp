#pragma once
// An application over the headless backend with one "main" window, started: the loop is a queue
// the test runs, the page side is scripted.
#include <memory>
#include <utility>

#include "shell/app.hpp"
#include "shell/headless/backend.hpp"

namespace app_test {

struct HeadlessApp {
    shell::headless::HeadlessBackend* backend = nullptr;  // owned by the application
    std::shared_ptr<shell::App> app;
};

// Null `app` when the build or the start failed.
inline HeadlessApp start_headless_app(shell::Builder builder = shell::Builder()) {
    shell::Context context;
    shell::WindowConfig main_window;
    main_window.label = "main";
    context.windows.push_back(main_window);
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    HeadlessApp started{owned.get(), nullptr};
    auto built = builder.build(std::move(context), std::move(owned));
    if (built && (*built)->start()) started.app = std::move(*built);
    return started;
}

}  // namespace app_test
