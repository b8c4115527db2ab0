/*
 * Carries JSON objects to and from the program, one per line: send writes each out in full, and
 * readable gathers bytes until a newline completes one to emit.
 */
#include "core_link.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QJsonDocument>

namespace {
// The program sends whole pages' files on one line; anything longer is a fault.
constexpr qsizetype kMaxLine = 64 * 1024 * 1024;
}

CoreLink::CoreLink(int fd, QObject* parent)
    : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, &CoreLink::readable);
}

CoreLink::~CoreLink() { ::close(fd_); }

void CoreLink::send(const QJsonObject& message) {
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    qsizetype sent = 0;
    while (sent < line.size()) {
        // The kernel may take only part of the line, hence the loop; MSG_NOSIGNAL makes a vanished
        // peer an error return, not a fatal SIGPIPE.
        const ssize_t n = ::send(fd_, line.constData() + sent, static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the program is gone: the reader sees it too
        sent += n;
    }
}

void CoreLink::readable() {
    char chunk[64 * 1024];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0 || buffer_.size() > kMaxLine) {
        // A closed socket stays readable, so an enabled notifier would emit closed again and
        // again.
        notifier_.setEnabled(false);
        emit closed();
        return;
    }
    buffer_.append(chunk, n);
    qsizetype start = 0;
    for (qsizetype end; (end = buffer_.indexOf('\n', start)) >= 0; start = end + 1) {
        const auto document = QJsonDocument::fromJson(buffer_.mid(start, end - start));
        if (document.isObject()) emit received(document.object());
    }
    // With {"a":1}, a newline and {"b" buffered, start ends at 8 and the unfinished {"b" waits for
    // the next read.
    buffer_.remove(0, start);
}
