#include "tests/tracking/FreeDomainPeers.h"

#include "tests/support/Pump.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string TemporaryFolder()
{
    char pattern[] = "/tmp/lantana-free-domain-XXXXXX";
    const char* folder = mkdtemp(pattern);
    return folder ? folder : "";
}

// Each request becomes one line of requests.log once its body is read (its
// answer waits while the folder holds a file "hold"):
// address, Host header, path and body, separated by blanks (the body is
// form-urlencoded, so it holds none).
const char* const ProviderScript = R"PY(
import http.server, os, sys, threading, time
log = open(sys.argv[1], 'ab', buffering=0)
hold = os.path.join(os.path.dirname(sys.argv[1]), 'hold')
lock = threading.Lock()

class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        line = b' '.join([self.server.server_address[0].encode(), self.headers.get('Host', '').encode('latin-1'),
                          self.path.encode('latin-1'), body]) + b'\n'
        with lock:
            log.write(line)
        while os.path.exists(hold):
            time.sleep(0.02)
        answer = b'<html><body>modified</body></html>'
        self.send_response(200)
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass

servers = [http.server.HTTPServer((address, 80), Handler) for address in sys.argv[2:]]
for server in servers:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print('ready', flush=True)
threading.Event().wait()
)PY";

} // namespace

TPrivateHosts::TPrivateHosts(const std::vector<std::pair<std::string, std::string>>& NameToAddress)
{
    // Mounting over the machine's own hosts file would redirect everyone.
    if (!InPrivateNamespaces())
        return;
    char pattern[] = "/tmp/lantana-hosts-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        return;
    close(fd);
    FFile = pattern;
    {
        std::ofstream hosts(FFile);
        hosts << "127.0.0.1 localhost\n";
        for (const auto& [name, address] : NameToAddress)
            hosts << address << ' ' << name << '\n';
    }
    FMounted = mount(FFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

TPrivateHosts::~TPrivateHosts()
{
    if (FMounted)
        umount2("/etc/hosts", 0);
    if (!FFile.empty())
        unlink(FFile.c_str());
}

TProviderServers::TProviderServers(const std::vector<std::string>& Addresses) : FDirectory(TemporaryFolder())
{
    if (FDirectory.empty())
        return;
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", ProviderScript, FDirectory + "/requests.log"};
    argv.insert(argv.end(), Addresses.begin(), Addresses.end());
    std::string output = FDirectory + "/output";
    FServer = std::make_unique<TChildProcess>(argv, output);
    FReady = PumpUntil([&] { return ReadWholeFile(output) == "ready\n" || !FServer->Running(); }, 20000) &&
             FServer->Running();
}

TProviderServers::~TProviderServers()
{
    FServer.reset();
    std::error_code error;
    if (!FDirectory.empty())
        std::filesystem::remove_all(FDirectory, error);
}

void TProviderServers::HoldAnswers(bool Hold)
{
    const std::string flag = FDirectory + "/hold";
    if (Hold)
        std::ofstream{flag};
    else
        std::filesystem::remove(flag);
}

std::vector<TProviderRequest> TProviderServers::Requests() const
{
    std::vector<TProviderRequest> requests;
    std::string complete = ReadWholeFile(FDirectory + "/requests.log");
    complete.erase(complete.rfind('\n') + 1);
    std::istringstream log(complete);
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        TProviderRequest request;
        fields >> request.Address >> request.Host >> request.Path;
        std::getline(fields >> std::ws, request.Body);
        requests.push_back(request);
    }
    return requests;
}
