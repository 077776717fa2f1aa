#pragma once
// A program run as a child process while the test keeps pumping the event
// loop (a blocking wait would starve the server the child talks to).

#include <string>
#include <sys/types.h>
#include <vector>

class TChildProcess {
public:
    // Starts Argv[0] (a full path) with stdout written to StdoutFile and
    // the given "NAME=value" entries added to the environment.
    explicit TChildProcess(const std::vector<std::string>& Argv, const std::string& StdoutFile = "/dev/null",
                           const std::vector<std::string>& ExtraEnvironment = {});
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Running();
    // Pumps the loop until the child has exited; false on time-out.
    bool WaitExit(int TimeoutMs = 10000);
    // The exit status; -1 while running or when ended by a signal.
    int ExitCode() const { return FExitCode; }
    int TermSignal() const { return FTermSignal; }
    pid_t Pid() const { return FPid; }

private:
    void Reap(int Status);

    pid_t FPid = -1;
    bool FRunning = false;
    int FExitCode = -1;
    int FTermSignal = 0;
};

// Reads a whole file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& FileName);
