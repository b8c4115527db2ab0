// What the pages can count on from this WebKitGTK: each web feature the voice chat, the 3D
// viewer and the clipboard helpers use, tried in one of our own pages in a real view. The
// findings are reported (test properties and a table on standard output); only a page that
// cannot load at all fails the test.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "harness.hpp"

namespace {

using namespace gtk_test;

// One row of the report. Besides the verdicts listed here, the version row at the top of the table
// uses "info".
struct Finding {
    std::string feature;
    std::string verdict;  // "yes", "no", "partial", "error"
    std::string detail;
};

// Every probe answers {verdict, detail}; a probe that never settles is reported as such.
const char* kPrelude = R"(
    const within = (p, ms = 5000) => Promise.race([
      Promise.resolve(p),
      new Promise((resolve) => setTimeout(() => resolve({verdict: 'no', detail: 'never settled within ' + ms + ' ms'}), ms)),
    ]);
    const why = (e) => (e && e.name ? e.name + ': ' + e.message : String(e));
)";

// Puts the prelude in front of the probe's body, so the body can call `within` and `why`, and
// turns whatever comes back into a row. A script that throws, times out or answers in another
// shape becomes an "error" row, so one broken probe does not stop those after it.
Finding run_probe(shell::Window& window, const std::string& feature, const std::string& body) {
    // Longer than the 5 seconds `within` allows by default, so a single promise that hangs is
    // normally reported by the probe itself before this limit ends the script.
    auto result = eval(window, kPrelude + body, std::chrono::seconds(30));
    if (!result) return {feature, "error", "probe failed: " + result.error()};
    const auto& r = *result;
    // The type is checked before the verdict is read as a string; a missing detail is allowed and
    // becomes an empty text.
    if (!r.is_object() || !r["verdict"].is_string()) return {feature, "error", "odd probe answer: " + r.dump()};
    return {feature, r["verdict"].get<std::string>(), r.value("detail", std::string())};
}

// Shared between probe_confirm, which sets `answer` and `view`, and the two callbacks, which fill
// in the rest. It is passed to them as a bare pointer, so it has to outlive the signal connection
// and the timer.
struct DialogSeen {
    int count = 0;
    std::string kind;
    std::string message;
    bool answer = false;  // answer it ourselves (true) or leave it to WebKit's own dialog
    WebKitWebView* view = nullptr;
    std::vector<std::string> buttons;  // of WebKit's own dialog
};

// Walks the widget tree depth first. gtk_container_forall is used since it also visits the
// internal children a container does not list as its own. A button is a container too, so the walk
// goes on inside it after noting it.
void collect_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (GTK_IS_BUTTON(widget)) out.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect_buttons(child, *static_cast<std::vector<GtkWidget*>*>(data)); },
            &out);
    }
}

// Clicks Cancel in WebKit's own dialog, as the user would.
gboolean dismiss_builtin_dialog(gpointer data) {
    auto* seen = static_cast<DialogSeen*>(data);
    std::vector<GtkWidget*> buttons;
    collect_buttons(GTK_WIDGET(seen->view), buttons);
    GtkWidget* cancel = nullptr;
    for (GtkWidget* button : buttons) {
        const char* label = gtk_button_get_label(GTK_BUTTON(button));
        std::string text = label != nullptr ? label : "";
        // The labels are noted even when none of them matches, so the report shows which buttons
        // were found.
        seen->buttons.push_back(text);
        if (text.find("Cancel") != std::string::npos) cancel = button;
    }
    if (cancel != nullptr) gtk_button_clicked(GTK_BUTTON(cancel));
    // Ends the timer after one run; otherwise it would fire again every 300 ms.
    return G_SOURCE_REMOVE;
}

// The return value decides who deals with the dialog: TRUE means it has been answered here, FALSE
// lets WebKit show its own. The count goes up in both cases, and probe_confirm waits on it.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* seen = static_cast<DialogSeen*>(data);
    ++seen->count;
    seen->kind = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ? "confirm" : "other";
    seen->message = webkit_script_dialog_get_message(dialog);
    if (seen->answer) {
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
    }
    // WebKit's own dialog shows; it is dismissed from the main loop once it is on screen.
    g_timeout_add(300, dismiss_builtin_dialog, seen);
    return FALSE;
}

// Asks twice, once with Cancel clicked in WebKit's dialog and once with the handler answering yes.
// The verdict is "yes" only if the signal came exactly twice with the right kind and text, and
// confirm() gave false and then true; other outcomes are "partial", or "error" when the script
// could not be started.
Finding probe_confirm(shell::Window& window) {
    WebKitWebView* view = view_of(window);
    DialogSeen seen;
    seen.view = view;
    gulong handler = g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), &seen);
    // Gives nothing if the script could not be started, a text if no dialog came or confirm()
    // never returned, and otherwise the value confirm() gave. The caller compares with true and
    // false, so both texts count as a wrong answer.
    auto ask = [&](bool answer) -> std::optional<base::Json> {
        seen.answer = answer;
        // Remembered before the script starts, so the wait below is for a new dialog and is not
        // satisfied by the one from an earlier call.
        int before = seen.count;
        // confirm() blocks the page until it is answered, so it is started from a timer.
        if (!eval(window, "window.__confirmed = undefined; setTimeout(() => { window.__confirmed = confirm('¿Borrar el punto?'); }, 0); return 1;")) {
            return std::nullopt;
        }
        if (!pump_until([&] { return seen.count > before; }, std::chrono::seconds(5))) return base::Json("no dialog");
        base::Json value;
        // The page cannot run this script while confirm() holds it, so the answer is polled for.
        // `value` stays null until there is a real one; false is not null, so a cancelled dialog
        // ends the wait as well.
        pump_until(
            [&] {
                auto r = eval(window, "return window.__confirmed === undefined ? 'pending' : window.__confirmed;");
                if (r && *r != "pending") value = *r;
                return !value.is_null();
            },
            std::chrono::seconds(10));
        return value.is_null() ? base::Json("never returned") : value;
    };
    auto dismissed = ask(false);
    auto answered = ask(true);
    // `seen` is a local variable, so the handler that points to it must be gone before this
    // function returns.
    g_signal_handler_disconnect(view, handler);
    if (!dismissed || !answered) return {"window.confirm", "error", "could not start confirm()"};
    bool shows = seen.count == 2 && seen.kind == "confirm" && seen.message == "¿Borrar el punto?";
    std::string detail = fmt::format(
        "script-dialog signal {} ({}); WebKit's own in-view dialog (buttons: {}), Cancel clicked: confirm() -> {}; "
        "answered yes by a script-dialog handler: confirm() -> {}",
        shows ? "fires" : "missing", seen.count, fmt::join(seen.buttons, "/"), dismissed->dump(), answered->dump());
    bool works = shows && *dismissed == false && *answered == true;
    return {"window.confirm", works ? "yes" : "partial", detail};
}

// Tries both directions with different texts: the system sets one and the page reads it, then the
// page writes another and the system reads that. The read comes first because the write replaces
// the content. Both working gives "yes", one gives "partial", none gives "no".
Finding probe_clipboard(shell::Window& window) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, "desde el sistema ñ", -1);
    pump_for(std::chrono::milliseconds(100));
    // Success and rejection both come back as strings here, while a time-out in `within` gives an
    // object; that is why each result's type is checked before it is returned.
    auto result = eval(window, std::string(kPrelude) + R"(
        if (!navigator.clipboard) return {read: 'no navigator.clipboard', write: 'no navigator.clipboard'};
        const read = await within(navigator.clipboard.readText().then((t) => 'ok: ' + JSON.stringify(t), why));
        const write = await within(navigator.clipboard.writeText('desde la página ñ').then(() => 'ok', why));
        return {read: typeof read === 'string' ? read : read.detail, write: typeof write === 'string' ? write : write.detail};)",
                       std::chrono::seconds(30));
    if (!result) return {"navigator.clipboard", "error", result.error()};
    pump_for(std::chrono::milliseconds(100));
    // Turns the main loop while it waits for the text and gives null when there is none. The
    // string belongs to the caller and is freed below.
    gchar* system_text = gtk_clipboard_wait_for_text(clipboard);
    std::string seen_by_system = system_text != nullptr ? system_text : "(none)";
    g_free(system_text);
    std::string read = (*result)["read"].get<std::string>();
    std::string write = (*result)["write"].get<std::string>();
    // The page passes the text through JSON.stringify, so the quotes are part of what is expected.
    bool read_ok = read == "ok: \"desde el sistema ñ\"";
    // The page's own "ok" is not enough; the text must also have arrived in the system clipboard.
    bool write_ok = write == "ok" && seen_by_system == "desde la página ñ";
    std::string detail = fmt::format("readText (without a user gesture): {}; writeText: {}; system clipboard then holds {}",
                                     read, write, base::Json(seen_by_system).dump());
    return {"navigator.clipboard", read_ok && write_ok ? "yes" : (read_ok || write_ok ? "partial" : "no"), detail};
}

// Loads one page, checks that it is ours and complete, and then runs the probes one after another
// in it. The checks up to that point can fail the test; after them the verdicts are only
// collected, and a "no" fails nothing.
TEST(GtkProbe, WhatPagesGetFromThisWebKit) {
    SKIP_WITHOUT_PAGES();
    // Asked before TestApp is made, since its windows need a display.
    if (!shell::gtk::display_available()) GTEST_SKIP() << "no display";
    TestApp t("probe", {window_config("main")});
    auto main = t.app->window("main");
    ASSERT_TRUE(main);
    main->allow_microphone(true);  // as the setup hook does for the main window
    ASSERT_TRUE(wait_loaded(*main)) << "our page did not load";
    // "Loaded" is WebKit's load-finished; the document's own load event (images, module scripts)
    // can follow it by a moment on a busy machine.
    auto loaded = eval(*main,
                       "if (document.readyState !== 'complete') await new Promise((done) => "
                       "addEventListener('load', done, {once: true}));"
                       "return {uri: location.href, state: document.readyState};");
    ASSERT_TRUE(loaded) << "our page cannot run a script: " << loaded.error();
    // Makes sure the answers come from our own page and not from an error page that happened to
    // load.
    ASSERT_TRUE((*loaded)["uri"].get<std::string>().starts_with(shell::page_address(t.app->context().pages.scheme, "index.html"))) << loaded->dump();
    ASSERT_EQ((*loaded)["state"], "complete");

    std::vector<Finding> findings;
    WebKitSettings* settings = webkit_web_view_get_settings(view_of(*main));
    findings.push_back({"WebKitGTK", "info",
                        fmt::format("{}.{}.{}; secure context: {}; view settings webrtc={} media-stream={} webgl={}",
                                    webkit_get_major_version(), webkit_get_minor_version(),
                                    webkit_get_micro_version(),
                                    eval(*main, "return window.isSecureContext;").value_or("?").dump(),
                                    webkit_settings_get_enable_webrtc(settings) != FALSE,
                                    webkit_settings_get_enable_media_stream(settings) != FALSE,
                                    webkit_settings_get_enable_webgl(settings) != FALSE)});

    // The pattern asks for a 4 at the start of the third group and one of 8, 9, a or b at the
    // start of the fourth, which marks a random UUID. A set drops duplicates, so 100 entries mean
    // that no two were equal.
    findings.push_back(run_probe(*main, "crypto.randomUUID", R"(
        if (typeof crypto?.randomUUID !== 'function') return {verdict: 'no', detail: 'crypto.randomUUID is ' + typeof crypto?.randomUUID};
        const ids = new Set(Array.from({length: 100}, () => crypto.randomUUID()));
        const form = [...ids].every((u) => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u));
        return {verdict: form && ids.size === 100 ? 'yes' : 'partial', detail: [...ids][0] + (form ? ', version 4 form' : ', odd form') + ', ' + ids.size + '/100 distinct'};)"));

    findings.push_back(probe_clipboard(*main));
    findings.push_back(probe_confirm(*main));

    // The script goes through fmt::format, so its own braces are doubled and only the single pair
    // takes the context name. The canvas is cleared to opaque green and one pixel read back:
    // 0,255,0,255 shows that drawing works, where a context alone would not.
    for (const char* kind : {"webgl", "webgl2"}) {
        findings.push_back(run_probe(*main, fmt::format("getContext('{}')", kind), fmt::format(R"(
            const gl = document.createElement('canvas').getContext('{}');
            if (!gl) return {{verdict: 'no', detail: 'getContext returned null'}};
            const info = gl.getExtension('WEBGL_debug_renderer_info');
            const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
            gl.clearColor(0, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);
            const px = new Uint8Array(4); gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
            return {{verdict: px[1] === 255 ? 'yes' : 'partial',
                     detail: gl.getParameter(gl.VERSION) + '; renderer (as WebKit reports it) ' + renderer + '; max texture ' + gl.getParameter(gl.MAX_TEXTURE_SIZE) + '; cleared pixel ' + Array.from(px).join(',')}};)",
                                                                                     kind)));
    }

    // Needs the microphone permission given above. The tracks are stopped once their labels are
    // noted, so the device is not held during the later probes.
    findings.push_back(run_probe(*main, "getUserMedia (audio)", R"(
        if (!navigator.mediaDevices?.getUserMedia) return {verdict: 'no', detail: 'navigator.mediaDevices.getUserMedia missing'};
        const devices = await within(navigator.mediaDevices.enumerateDevices().then((d) => d.map((x) => x.kind).join(',') || 'none', why));
        const got = await within(navigator.mediaDevices.getUserMedia({audio: true}).then((s) => {
          const tracks = s.getAudioTracks().map((t) => t.label || t.kind);
          s.getTracks().forEach((t) => t.stop());
          return {verdict: 'yes', detail: 'audio tracks: ' + tracks.join(',')};
        }, (e) => ({verdict: 'no', detail: why(e)})));
        return {verdict: got.verdict, detail: got.detail + '; devices: ' + (typeof devices === 'string' ? devices : devices.detail)};)"));

    // With no ICE servers listed, none is contacted. The data channel should put an m=application
    // line in the offer and the transceiver an m=audio line; both are needed for "yes". If
    // createOffer fails or hangs, the result has no `sdp` and is itself the answer. The connection
    // is closed on each path out of the try block.
    findings.push_back(run_probe(*main, "RTCPeerConnection", R"(
        if (typeof RTCPeerConnection !== 'function') {
          const names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCSessionDescription', 'RTCRtpSender', 'MediaStream', 'AudioContext'];
          return {verdict: 'no', detail: names.map((n) => n + ' ' + typeof globalThis[n]).join(', ')};
        }
        const pc = new RTCPeerConnection({iceServers: []});
        try {
          pc.createDataChannel('probe');
          pc.addTransceiver('audio', {direction: 'sendrecv'});
          const offer = await within(pc.createOffer().then((o) => o, (e) => ({verdict: 'no', detail: why(e)})));
          if (!offer.sdp) return offer;
          await pc.setLocalDescription(offer);
          const codecs = (RTCRtpSender.getCapabilities?.('audio')?.codecs || []).map((c) => c.mimeType);
          const opus = codecs.some((c) => /opus/i.test(c));
          return {verdict: /m=audio/.test(offer.sdp) && /m=application/.test(offer.sdp) ? 'yes' : 'partial',
                  detail: 'offer with ' + (offer.sdp.match(/^m=\w+/gm) || []).join(' ') + '; audio codecs: ' + ([...new Set(codecs)].join(',') || 'unknown') + (opus ? '' : ' (no opus)')};
        } finally { pc.close(); })"));

    // Shrinks a 64x32 picture, red on the left and blue on the right, to 16x8. That is a quarter
    // of each side, so x=2 falls near source column 8 (red) and x=13 near column 52 (blue). The
    // limits of 200 and 50 leave room for smoothing. Two sources times two qualities make four
    // tries; all must pass for "yes".
    findings.push_back(run_probe(*main, "createImageBitmap resize", R"(
        if (typeof createImageBitmap !== 'function') return {verdict: 'no', detail: 'createImageBitmap missing'};
        const canvas = document.createElement('canvas');
        canvas.width = 64; canvas.height = 32;
        const ctx = canvas.getContext('2d');
        ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 32, 32);
        ctx.fillStyle = '#0000ff'; ctx.fillRect(32, 0, 32, 32);
        const blob = await new Promise((r) => canvas.toBlob(r, 'image/png'));
        const tries = [];
        for (const [name, source] of [['canvas', canvas], ['png blob', blob]]) {
          for (const quality of ['pixelated', 'high']) {
            const r = await within(createImageBitmap(source, {resizeWidth: 16, resizeHeight: 8, resizeQuality: quality}).then((b) => {
              const out = document.createElement('canvas'); out.width = 16; out.height = 8;
              const c = out.getContext('2d'); c.drawImage(b, 0, 0);
              const left = c.getImageData(2, 4, 1, 1).data, right = c.getImageData(13, 4, 1, 1).data;
              const ok = b.width === 16 && b.height === 8 && left[0] > 200 && left[2] < 50 && right[2] > 200 && right[0] < 50;
              return {ok, text: name + '/' + quality + ': ' + b.width + 'x' + b.height + (ok ? ' scaled' : ' wrong pixels')};
            }, (e) => ({ok: false, text: name + '/' + quality + ': ' + why(e)})));
            tries.push(r.text ? r : {ok: false, text: name + '/' + quality + ': ' + r.detail});
          }
        }
        const good = tries.filter((t) => t.ok).length;
        return {verdict: good === tries.length ? 'yes' : good ? 'partial' : 'no', detail: tries.map((t) => t.text).join('; ')};)"));

    std::string table = "\nWebKitGTK features seen by our pages\n";
    table += fmt::format("{:<28} {:<8} {}\n", "feature", "verdict", "detail");
    for (const auto& f : findings) {
        table += fmt::format("{:<28} {:<8} {}\n", f.feature, f.verdict, f.detail);
        std::string key = f.feature;
        // Keeps letters and digits only, so the key can serve as a name in the test report:
        // getContext('webgl') becomes getContext__webgl__. The cast is needed because isalnum is
        // undefined for negative char values.
        for (char& c : key) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        ::testing::Test::RecordProperty(key, f.verdict + ": " + f.detail);
    }
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace
