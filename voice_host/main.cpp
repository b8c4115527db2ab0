// The voice host: runs the voice engine's page (WebRTC, the microphone, the voices heard) for the
// program, which has no WebRTC in its own webviews. Started by the program only while voice is
// connected, with the socket to it on a given descriptor:
//   thevorn-voice-host --socket-fd N --profile DIR --page /voice.html
// It ends when the program asks or goes away. Nothing is shown; audio plays on the default
// output.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "core_link.hpp"
#include "voice_page.hpp"

namespace {

struct Options {
    int socket_fd = -1;
    QString profile;
    QString page = "/voice.html";
};

bool read_options(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--socket-fd") options.socket_fd = std::atoi(argv[i + 1]);
        else if (flag == "--profile") options.profile = QString::fromLocal8Bit(argv[i + 1]);
        else if (flag == "--page") options.page = QString::fromUtf8(argv[i + 1]);
        else return false;
    }
    return options.socket_fd >= 0 && !options.profile.isEmpty() && options.page.startsWith('/');
}

// Chromium's switches for a page nobody looks at: its timers and audio keep their pace.
void add_engine_flags() {
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    flags += " --autoplay-policy=no-user-gesture-required --disable-background-timer-throttling"
             " --disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    // Chromium will not run its sandbox for root (there is nothing to drop to).
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: thevorn-voice-host --socket-fd N --profile DIR [--page /voice.html]\n");
        return 2;
    }
    add_engine_flags();
    register_page_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    CoreLink link(options.socket_fd);
    QObject::connect(&link, &CoreLink::closed, &app, &QCoreApplication::quit);

    QWebEngineProfile profile("thevorn-voice-host");
    profile.setPersistentStoragePath(options.profile + "/storage");
    profile.setCachePath(options.profile + "/cache");
    AssetSchemeHandler assets(link);
    profile.installUrlSchemeHandler(kPageScheme, &assets);
    profile.settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    VoicePage page(&profile, link);
    QObject::connect(&link, &CoreLink::received, &page, [&](const QJsonObject& message) {
        if (message.value("quit").toBool()) {
            app.quit();
            return;
        }
        page.handle(message, assets);
    });
    page.load(QUrl(QString(kPageScheme) + "://localhost" + options.page));
    const int code = app.exec();
    return code;
}
