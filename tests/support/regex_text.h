// Regular expressions that match a text literally, for death tests and
// checks of program output.
#pragma once
#include <string>

// A pattern that matches `text` wherever it occurs.
inline std::string literal(const std::string &text)
{
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// A pattern that matches exactly `text`, nothing before or after it.
inline std::string exactly(const std::string &text) { return "^" + literal(text) + "$"; }
