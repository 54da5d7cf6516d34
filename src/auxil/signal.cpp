// Handlers for fatal signals: one line on the error stream, the temporary
// file of a result being written removed (the previous result stays), then
// exit (status 2 after an abort, 3 after any other signal). The handler
// uses only async-signal-safe calls: a raw write, unlink and an immediate
// exit. A write beyond the file-size limit does not kill the process
// (SIGXFSZ is ignored): it fails, and the writer reports the file and the
// reason.
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "auxil/message.h"

namespace {

void (*signalCleanup)() = nullptr;

const char *signalName(int sig)
{
    switch (sig) {
    case SIGINT: return "Interrupt";
    case SIGQUIT: return "Quit";
    case SIGILL: return "Illegal instruction";
    case SIGABRT: return "Abort signal";
    case SIGBUS: return "Bus error";
    case SIGFPE: return "Floating point exception";
    case SIGSEGV: return "Segmentation violation";
    case SIGTERM: return "Termination signal";
    default: return "Unknown signal";
    }
}

void writeText(const char *text)
{
    size_t n = strlen(text);
    while (n > 0) {
        ssize_t done = write(STDERR_FILENO, text, n);
        if (done <= 0) return;
        text += done;
        n -= (size_t)done;
    }
}

void ignore(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigaction(sig, &action, nullptr);
}

void signalHandler(int sig, siginfo_t *, void *)
{
    ignore(sig);  // a second delivery cannot re-enter
    writeText(progName ? progName : "");
    writeText(": ");
    writeText(signalName(sig));
    writeText("\n");
    if (signalCleanup) signalCleanup();
    _exit(sig == SIGABRT ? 2 : 3);
}

void install(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = signalHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void setSignalCleanup(void (*cleanup)()) { signalCleanup = cleanup; }

void installSignalHandlers()
{
    // A run started with these ignored (in the background) keeps ignoring them.
    ignore(SIGXFSZ);
    for (int sig : {SIGINT, SIGQUIT}) {
        struct sigaction old;
        sigaction(sig, nullptr, &old);
        ignore(sig);
        if (old.sa_handler != SIG_IGN) install(sig);
    }
    for (int sig : {SIGTERM, SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGABRT}) install(sig);
}
