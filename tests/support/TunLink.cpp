/*
 * Creates virtual network interfaces through /dev/net/tun and configures them with the ip command.
 * An interface lives as long as its descriptor is open, so closing FFd removes it, addresses
 * included. Changing links and mounts affects the whole namespace, and InPrivateNamespaces() tells
 * whether the process has left those of process 1.
 */
#include "tests/support/TunLink.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

std::string NamespaceOf(const std::string& Process, const std::string& Kind)
{
    // With an error_code a failed read gives an empty path instead of throwing, which the caller
    // takes as "not private".
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + Process + "/ns/" + Kind, error).string();
}

int OpenTun(const std::string& Name, short Mode)
{
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq request{};
    // The zeroed request and the limit of IFNAMSIZ - 1 keep the name terminated; a longer one is
    // cut.
    std::strncpy(request.ifr_name, Name.c_str(), IFNAMSIZ - 1);
    // IFF_NO_PI leaves out the 4-byte header otherwise put before each packet.
    request.ifr_flags = static_cast<short>(Mode | IFF_NO_PI);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

unsigned LinkFlags(const std::string& Name)
{
    // The socket carries no traffic; it is just a handle for the interface query.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, Name.c_str(), IFNAMSIZ - 1);
    // The flags field is a signed short; the cast stops its top bit from spreading into the upper
    // half of the result.
    unsigned flags = ioctl(fd, SIOCGIFFLAGS, &request) == 0 ? static_cast<unsigned short>(request.ifr_flags) : 0;
    close(fd);
    return flags;
}

} // namespace

bool InPrivateNamespaces()
{
    for (const char* kind : {"net", "mnt"}) {
        std::string own = NamespaceOf("self", kind);
        if (own.empty() || own == NamespaceOf("1", kind))
            return false;
    }
    return true;
}

bool Ip(const std::string& Arguments)
{
    return std::system(("ip " + Arguments + " >/dev/null 2>&1").c_str()) == 0;
}

TTunLink::TTunLink(const std::string& AName) : FName(AName), FFd(OpenTun(AName, IFF_TUN)) {}

TTunLink::~TTunLink()
{
    Remove();
}

unsigned TTunLink::Index() const
{
    return if_nametoindex(FName.c_str());
}

bool TTunLink::AddAddress(const std::string& Local, const std::string& Peer)
{
    return Ip("addr add " + Local + " peer " + Peer + " dev " + FName);
}

bool TTunLink::SetUpRunning()
{
    if (!Ip("link set " + FName + " up"))
        return false;
    // The kernel turns the carrier into the running flag a moment later.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(LinkFlags(FName) & IFF_RUNNING)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool TTunLink::SetDown()
{
    return Ip("link set " + FName + " down");
}

void TTunLink::Remove()
{
    if (FFd >= 0)
        close(FFd);
    // Makes a second call harmless, such as the destructor's after an explicit Remove().
    FFd = -1;
}

TTapLink::TTapLink(const std::string& AName) : FFd(OpenTun(AName, IFF_TAP))
{
    // A half-configured interface is given up at once, so FFd is either -1 or belongs to a link
    // with its address set and brought up.
    if (FFd >= 0 && !(Ip("addr add 10.65.0.2/24 dev " + AName) && Ip("link set " + AName + " up"))) {
        close(FFd);
        FFd = -1;
    }
}

TTapLink::~TTapLink()
{
    if (FFd >= 0)
        close(FFd);
}
