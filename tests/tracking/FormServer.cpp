/*
 * Runs a small Python HTTP server as a child process and turns the files it leaves behind into
 * request records. The constructor makes a temporary folder, spawns the interpreter with the
 * answer's parameters as arguments and blocks until the script prints its ready line. The script
 * and the C++ side share only that folder: the script writes one numbered group of files per POST
 * before it answers, and Requests() reads the groups back in number order. The destructor stops
 * the child first and deletes the folder after.
 */
#include "tests/tracking/FormServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// Each request becomes files in the record folder: NNN.method, NNN.path,
// NNN.headers (name, tab, value per line), NNN.body, and NNN.done last.
const char* const ServerScript = R"PY(
import http.server, os, sys, time
folder, port, status, size, announced, piece = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
body = (bytes(range(256)) * (size // 256 + 1))[:size]
count = 0

class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        length = int(self.headers.get('Content-Length', '0'))
        data = self.rfile.read(length)
        base = os.path.join(folder, '%03d' % count)
        count += 1
        for suffix, content in (('method', self.command.encode('latin-1')), ('path', self.path.encode('latin-1')),
                                ('headers', ''.join('%s\t%s\n' % kv for kv in self.headers.items()).encode('latin-1')),
                                ('body', data), ('done', b'')):
            with open(base + '.' + suffix, 'wb') as f:
                f.write(content)
        self.send_response(status)
        if announced >= 0:
            self.send_header('Content-Length', str(announced))
        self.end_headers()
        step = piece or max(len(body), 1)
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            if piece:
                time.sleep(0.02)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(('127.0.0.1', port), Handler)
print('ready', flush=True)
server.serve_forever()
)PY";

// An empty file and one that cannot be opened both give an empty string, so callers check for
// existence first where the difference matters.
std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Changes only A to Z, whatever the locale; bytes above 127 pass through untouched.
std::string Lower(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return Text;
}

} // namespace

std::vector<std::string> TReceivedRequest::HeaderValues(const std::string& Name) const
{
    std::vector<std::string> values;
    // Both names are lowered for the comparison. A repeated header gives one value per occurrence,
    // in arrival order, and an absent one gives an empty list.
    for (const auto& [name, value] : Headers)
        if (Lower(name) == Lower(Name))
            values.push_back(value);
    return values;
}

std::string AnswerBody(std::size_t Size)
{
    std::string body;
    // Must stay equal to the body the script builds from repeated runs of bytes 0 to 255. A size
    // of 300 gives 0 to 255 and then 0 to 43.
    for (std::size_t i = 0; i < Size; ++i)
        body += static_cast<char>(i % 256);
    return body;
}

TFormServer::TFormServer(int APort, const TFormAnswer& Answer)
{
    char pattern[] = "/tmp/lantana-form-server-XXXXXX";
    // mkdtemp fills in the X characters in place, so the pattern has to be a writable array and
    // not a literal.
    FDirectory = mkdtemp(pattern);
    int output[2];
    if (pipe(output) != 0)
        return;
    // Resolves -2 to the real size here, so the script sees either a length or -1, for which it
    // sends no Content-Length. A larger number than BodySize passes unchanged and makes an answer
    // that breaks off early.
    long long announced = Answer.AnnouncedLength == -2 ? static_cast<long long>(Answer.BodySize) : Answer.AnnouncedLength;
    std::vector<std::string> arguments = {"/usr/bin/python3", "-c", ServerScript, FDirectory,
                                          std::to_string(APort), std::to_string(Answer.Status),
                                          std::to_string(Answer.BodySize), std::to_string(announced),
                                          std::to_string(Answer.PieceSize)};
    // These pointers lead into the strings of arguments, which must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    bool started = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go: otherwise a child that dies early would never
    // cause an end of file, and the loop below would sit out its whole timeout.
    close(output[1]);
    if (!started) {
        FPid = -1;
        close(output[0]);
        return;
    }
    std::string line;
    pollfd readable{output[0], POLLIN, 0};
    // The 20 seconds apply to each wait, not to the whole loop. A timeout, a read error or the end
    // of the pipe leaves the line incomplete, and the server then counts as not ready.
    while (line.find('\n') == std::string::npos && poll(&readable, 1, 20000) == 1) {
        char buffer[64];
        ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    FReady = line == "ready\n";
}

TFormServer::~TFormServer()
{
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        // Waiting for the child to end reaps it and makes sure nothing writes into the folder
        // while it is being deleted.
        waitpid(FPid, nullptr, 0);
    }
    std::error_code error;
    // The overload with an error code keeps a failed deletion from throwing out of the destructor.
    std::filesystem::remove_all(FDirectory, error);
}

std::vector<TReceivedRequest> TFormServer::Requests() const
{
    std::vector<TReceivedRequest> requests;
    for (int i = 0;; ++i) {
        char base[16];
        std::snprintf(base, sizeof base, "%03d", i);
        std::filesystem::path path = std::filesystem::path(FDirectory) / base;
        // The script writes the done file last, so its presence means the other four are complete.
        // Numbers have no gaps, so the first one missing ends the list.
        if (!std::filesystem::exists(path.string() + ".done"))
            break;
        TReceivedRequest request;
        request.Method = ReadFile(path.string() + ".method");
        request.Path = ReadFile(path.string() + ".path");
        request.Body = ReadFile(path.string() + ".body");
        std::istringstream headers(ReadFile(path.string() + ".headers"));
        for (std::string line; std::getline(headers, line);) {
            // Splits at the first tab only, so a value that holds tabs itself stays whole.
            std::size_t tab = line.find('\t');
            request.Headers.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        requests.push_back(request);
    }
    return requests;
}
