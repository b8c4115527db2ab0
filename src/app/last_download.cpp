/*
 * Records the progress rows and outcome of a map-data download and replays them to pages that
 * begin listening later. Core listeners write the record as events pass; the page-listen callbacks
 * read copies of it and send them to the one page that asked. A mutex guards rows and outcome
 * together.
 */
#include "app/last_download.hpp"

#include <algorithm>
#include <utility>

#include "mapdata/fetch_events.hpp"

namespace thevorn_overlay_lib::app {

void LastDownload::progress(const base::Json& payload) {
    // Payloads without a file are ignored before anything changes, so they cannot begin a new
    // download, and each stored row has the key compared below.
    if (!payload.is_object() || !payload.contains("file")) return;
    std::lock_guard lock(mutex_);
    if (finished_) {
        rows_.clear();
        finished_.reset();
    }
    // One row per file, where it was first reported, as the page keeps them.
    const auto same_file = [&](const base::Json& row) { return row["file"] == payload["file"]; };
    // Reports for a, b and a again leave two rows, a with its newest payload still first.
    if (auto row = std::find_if(rows_.begin(), rows_.end(), same_file); row != rows_.end()) {
        *row = payload;
    } else {
        rows_.push_back(payload);
    }
}

void LastDownload::finished(const base::Json& payload) {
    std::lock_guard lock(mutex_);
    // The rows stay, so a late page can be told both them and the outcome.
    finished_ = payload;
}

std::vector<base::Json> LastDownload::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::optional<base::Json> LastDownload::outcome() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void keep_last_download(shell::App& app) {
    auto record = std::make_shared<LastDownload>();
    app.manage(record);
    // Core listeners run on the main thread in the order the events were sent, before the pages
    // get them.
    app.listen(mapdata::kProgressEvent, [record](const base::Json& payload) { record->progress(payload); });
    app.listen(mapdata::kFinishedEvent, [record](const base::Json& payload) { record->finished(payload); });
    // Held weakly so that these callbacks do not keep the application or the record alive.
    const std::weak_ptr<shell::App> weak = app.weak_from_this();
    const std::weak_ptr<LastDownload> kept = record;
    app.on_page_listen(mapdata::kProgressEvent, [weak, kept](const std::string& label) {
        auto running = weak.lock();
        auto download = kept.lock();
        if (!running || !download) return;
        for (auto& row : download->rows()) {
            [[maybe_unused]] auto sent = running->emit_to(label, mapdata::kProgressEvent, std::move(row));
        }
    });
    app.on_page_listen(mapdata::kFinishedEvent, [weak, kept](const std::string& label) {
        auto running = weak.lock();
        auto download = kept.lock();
        // Checked at this moment, so a page must listen to progress first to be told the outcome.
        if (!running || !download || !running->page_listens(label, mapdata::kProgressEvent)) return;
        if (auto outcome = download->outcome()) {
            [[maybe_unused]] auto sent = running->emit_to(label, mapdata::kFinishedEvent, std::move(*outcome));
        }
    });
}

}  // namespace thevorn_overlay_lib::app
