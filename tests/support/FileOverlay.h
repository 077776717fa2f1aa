#pragma once
// A file laid over a system file (/etc/hosts, /etc/resolv.conf) for the life
// of the object; a private mount namespace keeps it to this process.

#include <string>

class TFileOverlay {
public:
    TFileOverlay(const std::string& Target, const std::string& Content);
    ~TFileOverlay();
    TFileOverlay(const TFileOverlay&) = delete;
    TFileOverlay& operator=(const TFileOverlay&) = delete;

    bool Mounted() const { return FMounted; }

private:
    std::string FTarget;
    std::string FSource;
    bool FMounted = false;
};
