#pragma once
// The voice engine's page in the host: our pages' scheme served from the program's embedded
// files, the page bridge over a web channel (the page's bridge module finds the same
// `webkit.messageHandlers` entry as in the program's webviews), and the microphone granted to
// that page alone.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

class CoreLink;
class QWebEngineUrlRequestJob;

inline constexpr char kPageScheme[] = "thevorn";

// Must run before the application object exists.
void register_page_scheme();

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(CoreLink& link, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;
    // The program's answer to one asset request.
    void answered(int id, const QJsonObject& message);

private:
    CoreLink& link_;
    int next_ = 1;
    QHash<int, QPointer<QWebEngineUrlRequestJob>> jobs_;
};

// What the page's bridge calls: one method, the bridge message text with the page's call id.
class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(CoreLink& link, QObject* parent = nullptr) : QObject(parent), link_(link) {}
    Q_INVOKABLE void post(int id, const QString& message);

private:
    CoreLink& link_;
};

class VoicePage : public QWebEnginePage {
    Q_OBJECT
public:
    VoicePage(QWebEngineProfile* profile, CoreLink& link, QObject* parent = nullptr);
    // A line from the program: an answer, an event or an asset.
    void handle(const QJsonObject& message, AssetSchemeHandler& assets);

protected:
    // The page stays ours: the bridge is never offered to another address.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    void permission(const QUrl& origin, Feature feature);
};
