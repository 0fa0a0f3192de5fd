#pragma once
// Running system tools: fork/exec with an argument vector (never a shell), a clean
// environment, no inherited descriptors and a time limit.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zarvo::tunneld {

struct RunResult {
    int exitCode = -1;       // -1: could not run, killed or timed out
    std::string output;      // stdout and stderr, at most 16 KiB
};

// Runs argv[0] (an absolute path) and waits for it, at most `timeoutMs`. `input`, when given,
// is written to the program's standard input.
RunResult runProgram(const std::vector<std::string> &argv, const std::string *input = nullptr,
                     int timeoutMs = 10'000);

// Starts a long-running program with stdin on /dev/null and stdout/stderr on ours.
// Returns its pid, or -1.
pid_t spawnProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env);

// The first of the candidate paths that is an executable file, or empty.
std::string findProgram(const std::vector<std::string> &candidates);

}  // namespace zarvo::tunneld

namespace zarvo::tunneld {
// One line on standard error (the journal under systemd), prefixed "zarvo-tunneld: ".
void logMessage(const std::string &text);
}  // namespace zarvo::tunneld
