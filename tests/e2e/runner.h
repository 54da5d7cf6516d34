// Runs a program as a child process and collects its output and status,
// for the tests that drive the real binaries.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out, err;
    long maxRssKb = 0;  // the child's peak resident memory
    double cpuSeconds = 0;  // the child's user and system time
};

struct RunOptions {
    std::string cwd;                    // empty: the current directory
    std::vector<std::string> setEnv;    // NAME=VALUE
    std::vector<std::string> unsetEnv;  // NAME
    std::string input;                  // standard input
    bool ignoreInterrupt = false;       // start with SIGINT ignored
    // Signals sent in this order as soon as the child has opened the FIFO
    // `fifo` for reading; its writing end stays open until the child ends,
    // so that the child waits for input meanwhile.
    std::string fifo;
    std::vector<int> signalsOnOpen;
};

// Opens the writing end of a FIFO once a reader has it open; -1 while
// there is none.
inline int openFifoForWriting(const std::string &fifo) { return open(fifo.c_str(), O_WRONLY | O_NONBLOCK); }

// In a forked child whose standard streams are set: enters the folder,
// sets the environment and runs the program (status 126 when the folder
// cannot be entered, 127 when the program cannot be run).
[[noreturn]] inline void execChild(const std::vector<std::string> &args, const RunOptions &options)
{
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const std::string &name : options.unsetEnv) unsetenv(name.c_str());
    for (const std::string &setting : options.setEnv) putenv(strdup(setting.c_str()));
    if (options.ignoreInterrupt) signal(SIGINT, SIG_IGN);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs the program and sends `signal` once `lines` lines have come on its
// standard output (never, when it prints fewer); its error output is
// dropped. Returns the exit status, 128 + the signal's number when a
// signal ended it.
inline int runUntilLine(const std::vector<std::string> &args, const RunOptions &options, int lines, int signal)
{
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        close(out[0]);
        close(out[1]);
        execChild(args, options);
    }
    close(out[1]);
    int seen = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) continue;
        int before = seen;
        for (ssize_t i = 0; i < n; i++) seen += buffer[i] == '\n';
        if (before < lines && seen >= lines) kill(pid, signal);
    }
    close(out[0]);
    int status;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline RunResult runProgram(const std::vector<std::string> &args, const RunOptions &options = {})
{
    int out[2], err[2], in[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(in) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        execChild(args, options);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!options.input.empty()) (void)!write(in[1], options.input.data(), options.input.size());
    close(in[1]);

    RunResult result;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int pipesOpen = 2, fifoWriter = -1;
    bool awaitingReader = !options.fifo.empty();
    while (pipesOpen > 0) {
        // While the child has not opened the FIFO, look again after a
        // short poll; the signals go as soon as it has.
        int n = poll(fds, 2, awaitingReader ? 5 : -1);
        if (awaitingReader && (fifoWriter = openFifoForWriting(options.fifo)) >= 0) {
            awaitingReader = false;
            for (int sig : options.signalsOnOpen) kill(pid, sig);
        }
        if (n <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, (size_t)got);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                pipesOpen--;
            }
        }
    }
    if (fifoWriter >= 0) close(fifoWriter);
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    result.maxRssKb = usage.ru_maxrss;
    result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
