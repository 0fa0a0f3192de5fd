/*
 * Runs external tools by fork and execve of an absolute path, never through a shell, and logs
 * lines to standard error. runProgram and spawnProgram both build their argument and environment
 * arrays before forking, then hand them to execChild, which rewires descriptors 0 to 2, closes
 * every other descriptor and clears the signal mask before exec. runProgram can feed a string to
 * standard input, collects combined stdout and stderr until EOF or a monotonic deadline, kills the
 * child on timeout and always reaps it. spawnProgram returns at once with the pid, and the caller
 * must reap it. findProgram returns the first executable candidate path.
 */
#include "tunneld/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarvo::tunneld {

namespace {

// Only children of runProgram get this environment; spawnProgram takes its own. execve does not
// search PATH, so PATH only affects what the started program itself looks up.
const std::vector<std::string> &baseEnvironment()
{
    static const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    return env;
}

long long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, tv_sec 12 and tv_nsec 345678901 give 12345 ms.
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Argument and environment arrays built before fork, so that the child only calls
// async-signal-safe functions.
struct ExecArrays {
    std::vector<char *> args;
    std::vector<char *> env;
    // The pointers point into the caller's strings, so argv and environment must outlive the exec.
    // Both arrays end with nullptr, as execve requires.
    ExecArrays(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
    {
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : environment)
            env.push_back(const_cast<char *>(e.c_str()));
        env.push_back(nullptr);
    }
};

// In the child: set up descriptors, reset signals and exec. Never returns.
[[noreturn]] void execChild(const ExecArrays &exec, int in, int out)
{
    if (in >= 0)
        dup2(in, STDIN_FILENO);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    // Every descriptor from 3 upward is closed, including the pipe ends and the /dev/null
    // descriptor, which live on only as 0, 1 and 2.
    close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    // A blocked mask survives fork and exec. The server blocks SIGTERM and SIGINT for its
    // signalfd, and without this reset those signals would stay blocked in the tool.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execve(exec.args[0], exec.args.data(), exec.env.data());
    // This point is reached only when execve fails. runProgram then reports exit code 127.
    _exit(127);
}

}  // namespace

RunResult runProgram(const std::vector<std::string> &argv, const std::string *input, int timeoutMs)
{
    RunResult result;
    // An empty or relative path is refused with exitCode -1, so nothing is ever resolved against
    // the working directory.
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return result;
    int outPipe[2];
    int inPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (input && pipe2(inPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    const ExecArrays exec(argv, baseEnvironment());
    const pid_t pid = fork();
    if (pid == 0) {
        int in = inPipe[0];
        if (!input)
            in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        execChild(exec, in, outPipe[1]);
    }
    // The parent must drop its copy of the write end. Otherwise read would never see EOF after the
    // child exits and the loop would run to the deadline.
    close(outPipe[1]);
    if (input)
        close(inPipe[0]);
    if (pid < 0) {
        close(outPipe[0]);
        if (input)
            close(inPipe[1]);
        return result;
    }
    if (input) {
        // Inputs are small (a configuration); a program that does not read them fails the write.
        const char *data = input->data();
        std::size_t left = input->size();
        while (left > 0) {
            const ssize_t n = write(inPipe[1], data, left);
            // A failed or zero write stops feeding input. The rest is dropped, and the program's
            // own exit code shows the outcome.
            if (n <= 0)
                break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        close(inPipe[1]);
    }
    // The time limit counts from after the input is written, not from the fork.
    const long long deadline = monotonicMs() + timeoutMs;
    bool timedOut = false;
    char buf[4096];
    while (true) {
        const long long left = deadline - monotonicMs();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{outPipe[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        // After an interrupted poll the loop goes round again with the remaining time recomputed,
        // so the total wait does not grow.
        if (r < 0 && errno == EINTR)
            continue;
        // r == 0 is a real timeout. Any other poll error ends reading without killing the child,
        // and waitpid below then waits for it to exit.
        if (r <= 0) {
            timedOut = r == 0;
            break;
        }
        const ssize_t n = read(outPipe[0], buf, sizeof buf);
        // EOF arrives once every holder of the write end has closed it, which includes any
        // descendants that inherited stdout.
        if (n <= 0)
            break;
        // Reading continues past the cap so the child never blocks on a full pipe; later bytes are
        // read and discarded.
        if (result.output.size() < 16384)
            result.output.append(buf, static_cast<std::size_t>(n));
    }
    close(outPipe[0]);
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout or death by signal leaves exitCode at -1, so -1 covers both "could not run" and
    // "did not finish".
    if (!timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

pid_t spawnProgram(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return -1;
    const ExecArrays exec(argv, env);
    const pid_t pid = fork();
    if (pid == 0) {
        // No pipe is set up, so out is -1 and the child keeps the helper's stdout and stderr.
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        execChild(exec, in, -1);
    }
    return pid;
}

std::string findProgram(const std::vector<std::string> &candidates)
{
    for (const std::string &path : candidates) {
        // Candidates are tried in the given order. access with X_OK checks execute permission for
        // the real user ID.
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

}  // namespace zarvo::tunneld

#include <cstdio>
#include <mutex>

namespace zarvo::tunneld {
void logMessage(const std::string &text)
{
    // Connection threads are detached and log concurrently. The mutex keeps each line from
    // interleaving with another.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "zarvo-tunneld: %s\n", text.c_str());
    std::fflush(stderr);
}
}  // namespace zarvo::tunneld
