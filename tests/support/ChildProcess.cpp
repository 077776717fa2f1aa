/*
 * Starts a program with posix_spawn and follows it by polling, which leaves the calling thread
 * free to run the event loop. Running() asks the kernel for the child's state and hands a final
 * status to Reap(), which records how it ended. FRunning marks a child not yet reaped; the
 * destructor kills and collects such a child, so no zombie is left.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/Pump.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

TChildProcess::TChildProcess(const std::vector<std::string>& Argv, const std::string& StdoutFile,
                             const std::vector<std::string>& ExtraEnvironment)
{
    std::vector<char*> environment;
    // Extra entries go before the inherited ones because getenv() takes the first match, so an
    // extra NAME=value wins over an inherited NAME.
    for (const std::string& entry : ExtraEnvironment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& arg : Argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, StdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order: stderr is duplicated from the already redirected stdout, so both
    // share one file offset.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int error = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + Argv[0]);
    FRunning = true;
}

TChildProcess::~TChildProcess()
{
    if (Running()) {
        ::kill(FPid, SIGKILL);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
}

void TChildProcess::Reap(int Status)
{
    FRunning = false;
    if (WIFEXITED(Status))
        FExitCode = WEXITSTATUS(Status);
    else if (WIFSIGNALED(Status))
        FTermSignal = WTERMSIG(Status);
}

bool TChildProcess::Running()
{
    // A reaped pid may be reused by the system, so it must not be waited for or killed again.
    if (!FRunning)
        return false;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) == FPid)
        Reap(status);
    return FRunning;
}

bool TChildProcess::WaitExit(int TimeoutMs)
{
    return PumpUntil([this] { return !Running(); }, TimeoutMs);
}

std::string ReadWholeFile(const std::string& FileName)
{
    std::ifstream in(FileName, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
