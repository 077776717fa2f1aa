#pragma once
// The HTTPS port's certificate and key: read as the port opens, and again
// when either file changes on disk or on SIGHUP, so that a renewed
// certificate needs no restart. A good pair serves every connection
// accepted from then on, and opens the port when it is not open yet; a bad
// one is told and changes nothing.

#include "platform/loop/Timer.h"

#include <functional>
#include <memory>
#include <string>

class THttpServer;
class TSignalListener;

class THttpsPair {
public:
    explicit THttpsPair(THttpServer& AServer);
    ~THttpsPair();

    // Lines for the activity log.
    std::function<void(const std::string&)> OnLog;
    // A new pair serves the open port.
    std::function<void()> OnChange;
    // The certificate is managed: until it lands the port opens for the
    // authority's challenges only.
    std::function<bool()> Managed;

    // Opens the server's port with the pair of these files, and watches them.
    void Start(const std::string& CertFile, const std::string& KeyFile);
    // Closes the port and watches no more.
    void Stop();
    bool Watching() const { return FFileTimer.Enabled(); }
    // Reads the pair when either file changed since it was last read.
    void ReadIfChanged() { Read(false); }
    const std::string& CertFile() const { return FCertFile; }
    const std::string& KeyFile() const { return FKeyFile; }

private:
    void Read(bool Always);
    bool Serving() const;

    THttpServer& FServer;
    TTimer FFileTimer;
    std::unique_ptr<TSignalListener> FHangup;
    std::string FStamp; // the files as last read
    std::string FCertFile;
    std::string FKeyFile;
};
