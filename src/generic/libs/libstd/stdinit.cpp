// One-time start-up of the support library: the handler for exceptions
// that nobody catches (text, clean-up, status 1), SIGPIPE ignored, and the
// per-thread verbose log.
#include "generic/libs/libstd/libstd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace {

bool initialised = false;
void (*uncaughtCleanup)() = nullptr;

// The name of the type of the exception being handled, demangled when possible.
std::string currentExceptionTypeName()
{
    std::type_info *type = abi::__cxa_current_exception_type();
    if (!type) return "unknown type";
    int status = 0;
    char *readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : type->name();
    std::free(readable);
    return name;
}

// Writes what is known about the uncaught exception and ends the process.
[[noreturn]] void reportUncaughtException()
{
    std::string report;
    try {
        std::exception_ptr pending = std::current_exception();
        if (pending) std::rethrow_exception(pending);
        report = "terminate called without an active exception";
    } catch (const STDException &error) {
        report = error.text();
    } catch (const std::exception &error) {
        report = "uncaught exception of type " + currentExceptionTypeName() + ": " + error.what();
    } catch (...) {
        report = "uncaught exception of type " + currentExceptionTypeName();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report.c_str());
    if (uncaughtCleanup) uncaughtCleanup();
    std::fflush(stdout);
    std::_Exit(1);
}

} // namespace

void std_library_init()
{
    if (initialised) return;
    initialised = true;
    std::set_terminate(reportUncaughtException);
    std::signal(SIGPIPE, SIG_IGN);
}

std::ostream &verbose_log()
{
    thread_local std::ostream discarding(nullptr);
    return discarding;
}

void std_set_uncaught_cleanup(void (*cleanup)())
{
    uncaughtCleanup = cleanup;
}
