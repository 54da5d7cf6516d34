// General support library: the error type of the table and support code,
// two file helpers and the library's one-time start-up.
//
// An STDException carries a severity (warning, error, fatal, internal) and
// a message; its text form is "<severity name>: <message>". Nothing in the
// program catches one: std_library_init installs a handler that writes the
// text form of an uncaught exception to standard error and ends the process
// with status 1. The start-up also ignores SIGPIPE. It is meant to run once
// on the main thread before anything else; later calls do nothing. A user
// of the library may register one clean-up that runs after the text of an
// uncaught exception has been written (the database layer shuts down there).
#pragma once
#include <cstdio>
#include <exception>
#include <ostream>
#include <string>
#include <sys/types.h>

enum STDSeverity { STD_WARNING = 1, STD_ERROR = 2, STD_FATAL = 3, STD_INTERNAL = 4 };

class STDException : public std::exception {
public:
    explicit STDException(std::string message, int severity = STD_ERROR);

    int severity() const { return severity_; }
    const std::string &message() const { return message_; }
    // The severity name, ": " and the message.
    const std::string &text() const { return text_; }
    const char *what() const noexcept override { return text_.c_str(); }

private:
    int severity_;
    std::string message_;
    std::string text_;
};

// The name of a severity; values outside 1..4 count as internal.
const char *std_severity_name(int severity);

// True when the status of the path can be read.
bool path_exists(const std::string &path);

// Opens a file for reading (mode "r" or "rb") and gives its size; raises
// "Unable to open file `<path>'." when it cannot be opened or is a
// directory, and "File `<path>' is not a regular file." for a FIFO or a
// device, which could hold a reader forever (both severity error).
FILE *open_regular_file(const std::string &path, const char *mode, off_t &size);

// The whole file as a string; raises as open_regular_file does, and
// "Unable to open file `<path>'." when it cannot be read.
std::string read_whole_file(const std::string &path);

void std_library_init();

// The calling thread's verbose log. Its verbosity stays 0 in this program,
// so it discards what is written to it.
std::ostream &verbose_log();
void std_set_uncaught_cleanup(void (*cleanup)());
