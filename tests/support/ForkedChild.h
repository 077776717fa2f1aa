#pragma once
// Runs a piece of a test in a forked copy of the test process: another
// process for locks, and a place where the one application object may be
// terminated without touching the tests that follow.

#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// The exit code of Body run in a child (its return value); -1 when the
// child did not exit normally.
inline int RunInChild(const std::function<int()>& Body)
{
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = Body();
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
