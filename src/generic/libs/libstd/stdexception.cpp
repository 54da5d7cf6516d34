// The support library's error type and its text form.
#include "generic/libs/libstd/libstd.h"

// Names severities and builds an exception's text from that name once, at construction.
const char *std_severity_name(int severity)
{
    switch (severity) {
    case STD_WARNING: return "warning";
    case STD_ERROR: return "error";
    case STD_FATAL: return "fatal";
    default: return "internal";
    }
}

STDException::STDException(std::string message, int severity)
    : severity_(severity), message_(std::move(message))
{
    // Reads message_, because the parameter message has already been moved from.
    text_ = std::string(std_severity_name(severity_)) + ": " + message_;
}
