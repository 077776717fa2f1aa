#pragma once
// Where the system's host-name lookups of one socket answer. Private to the
// socket's own source files.

#include <QHostInfo>
#include <QObject>

#include <functional>
#include <string>

// The answer reaches a slot by name, so the system holds nothing of ours
// while a lookup waits: a lookup still on its way when its socket goes, or
// when the program ends, leaves nothing behind.
class TLookupReceiver : public QObject {
    Q_OBJECT

public:
    // Answered(the system's lookup id, the first IPv4 address or "", error)
    using TAnswered = std::function<void(int, const std::string&, int)>;
    explicit TLookupReceiver(TAnswered AAnswered) : Answered(std::move(AAnswered)) {}

public slots:
    void LookupDone(const QHostInfo& Info);

private:
    TAnswered Answered;
};
