/*
 * Hosts the voice page in Qt WebEngine and relays its traffic over the CoreLink. A call from the
 * page passes through the injected script and the web channel to PageBridge::post, which sends it
 * on under the script's id; the answer returns through VoicePage::handle, which settles the
 * promise waiting under that id. Requests for the page's files work alike: the scheme handler
 * keeps each job under a number until the program's answer arrives.
 */
#include "voice_page.hpp"

#include <cstdio>

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "core_link.hpp"

namespace {

// The page bridge as the program's webviews offer it: postMessage answers with the envelope.
// Calls wait for the web channel; answers come back through __thevornAnswer.
constexpr char kBridgeShim[] = R"JS(
(() => {
  const pending = new Map();
  let next = 1;
  const core = new Promise((resolve) => {
    new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.thevorn));
  });
  Object.defineProperty(globalThis, '__thevornAnswer', {
    value: (id, envelope) => {
      const resolve = pending.get(id);
      pending.delete(id);
      if (resolve) resolve(envelope);
    },
  });
  const handler = Object.freeze({
    postMessage: (body) =>
      core.then((bridge) => new Promise((resolve) => {
        const id = next++;
        pending.set(id, resolve);
        bridge.post(id, String(body));
      })),
  });
  Object.defineProperty(globalThis, 'webkit', { value: Object.freeze({ messageHandlers: Object.freeze({ thevorn: handler }) }) });
})();
)JS";

QString page_origin() { return QString(kPageScheme) + "://localhost"; }

// Passing the arguments as a JSON array spread into the call keeps quotes and newlines in them
// from breaking the script. A function the page has not defined makes the script do nothing.
QString call_script(const char* function, const QJsonArray& args) {
    return QString("globalThis.%1 && globalThis.%1(...%2);")
        .arg(function, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}

}  // namespace

// Qt WebEngine needs custom schemes registered before the application object exists, so main calls
// this ahead of QGuiApplication.
void register_page_scheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure like https, so the page may ask for the microphone.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(CoreLink& link, QObject* parent) : QWebEngineUrlSchemeHandler(parent), link_(link) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestUrl().host() != "localhost" || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // These numbers are separate from the script's call ids; the "asset" and "call" keys tell
    // equal numbers apart.
    const int id = next_++;
    jobs_.insert(id, job);
    link_.send(QJsonObject{{"asset", id}, {"path", job->requestUrl().path()}});
}

void AssetSchemeHandler::answered(int id, const QJsonObject& message) {
    // Taking the entry out means a repeated or unknown id yields null and is dropped, so no job is
    // replied to twice.
    const QPointer<QWebEngineUrlRequestJob> job = jobs_.take(id);
    if (!job) return;
    // A missing status reads as 0 and so fails the job too.
    if (message.value("status").toInt() != 200) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads the body after this function returns, so the buffer must outlive it; as the
    // job's child it is freed with the job.
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromBase64(message.value("body").toString().toLatin1()));
    job->reply(message.value("type").toString().toUtf8(), body);
}

void PageBridge::post(int id, const QString& message) {
    link_.send(QJsonObject{{"call", id}, {"message", message}});
}

VoicePage::VoicePage(QWebEngineProfile* profile, CoreLink& link, QObject* parent) : QWebEnginePage(profile, parent) {
    auto* channel = new QWebChannel(this);
    // The script looks the bridge up as channel.objects.thevorn, so the two names must match.
    channel->registerObject("thevorn", new PageBridge(link, channel));
    setWebChannel(channel);
    QFile channel_script(":/qtwebchannel/qwebchannel.js");
    channel_script.open(QIODevice::ReadOnly);
    QWebEngineScript bridge;
    bridge.setName("thevorn-bridge");
    // Running before the page's own scripts lets them find webkit.messageHandlers from their first
    // line; the main world is what makes these globals visible to them.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    // The library text must come first, because the shim constructs a QWebChannel as soon as it
    // runs.
    bridge.setSourceCode(QString::fromUtf8(channel_script.readAll()) + kBridgeShim);
    scripts().insert(bridge);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, &VoicePage::permission);
}

void VoicePage::permission(const QUrl& origin, Feature feature) {
    // The microphone, to our own page only; nothing else.
    const bool ours = origin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash) == page_origin();
    // A request for microphone and camera together is a different feature value, so it is denied
    // as a whole.
    const bool wanted = feature == MediaAudioCapture;
    setFeaturePermission(origin, feature, ours && wanted ? PermissionGrantedByUser : PermissionDeniedByUser);
}

// The first matching key decides, in the order answer, event, asset; a message with none of them
// is ignored.
void VoicePage::handle(const QJsonObject& message, AssetSchemeHandler& assets) {
    if (message.contains("answer")) {
        runJavaScript(call_script("__thevornAnswer", {message.value("answer"), message.value("envelope")}));
    } else if (message.contains("event")) {
        runJavaScript(call_script("__thevornDeliver", {message.value("event"), message.value("payload")}));
    } else if (message.contains("asset")) {
        assets.answered(message.value("asset").toInt(), message);
    }
}

// Keeps the page on its own scheme and host, whatever the path; the address main loads meets both
// conditions.
bool VoicePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return url.scheme() == kPageScheme && url.host() == "localhost";
}

void VoicePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                         const QString& source) {
    // Warnings and errors of the page reach the program's log through its standard error.
    if (level == InfoMessageLevel) return;
    // The temporary byte arrays live until the end of this statement, so their pointers stay valid
    // throughout the call.
    std::fprintf(stderr, "voice host page: %s (%s:%d)\n", message.toUtf8().constData(), source.toUtf8().constData(), line);
}
