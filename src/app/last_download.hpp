#pragma once
// The last map-data download as the pages saw it: the rows its "fetch://progress" events
// reported and, once it ended, its "fetch://finished". The core starts one by itself at start-up
// when the basemap is missing, long before the main page's first-run panel is there to follow it
// (that panel shows only behind the sign-in), and a page that reloads mid-download starts with no
// rows. A page follows a download by listening to its progress, then to its finish: when it
// starts listening to "fetch://progress" it is told the rows so far, one event per file in the
// order of their first report; when it then listens to "fetch://finished" too, the outcome, if
// there is one. Pages that listen only to the finish (they reload their data on it) are told
// nothing old.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "shell/app.hpp"

namespace thevorn_overlay_lib::app {

class LastDownload {
public:
    // Both take the events' payloads as they went out; a progress after a finish begins a new
    // download, which forgets the old one.
    void progress(const base::Json& payload);
    void finished(const base::Json& payload);
    std::vector<base::Json> rows() const;
    std::optional<base::Json> outcome() const;

private:
    mutable std::mutex mutex_;
    std::vector<base::Json> rows_;
    std::optional<base::Json> finished_;
};

// Before the start-up download can begin: keeps the record of `app`'s downloads and tells it to
// each page that starts following one.
void keep_last_download(shell::App& app);

}  // namespace thevorn_overlay_lib::app
