#pragma once
// The voice host's line to the program: a connected local socket it inherited, one JSON object
// per line each way (the program's side is shell::RemotePage, which documents the messages).
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

class CoreLink : public QObject {
    Q_OBJECT
public:
    explicit CoreLink(int fd, QObject* parent = nullptr);
    ~CoreLink() override;

    void send(const QJsonObject& message);

signals:
    void received(const QJsonObject& message);
    void closed();

private:
    void readable();

    int fd_;
    QSocketNotifier notifier_;
    QByteArray buffer_;
};
