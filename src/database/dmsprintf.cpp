// Text formatting of the layer: only %s and %d, so that paths built from
// names can never be misread as other conversions.
#include "database/dmprivate.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

struct Output {
    char *buffer;
    size_t size;
    // Counts the full text, including characters that did not fit.
    size_t length;
};

void put(Output &out, char c)
{
    // One byte stays free for the terminator; with size 0 nothing is written.
    if (out.length + 1 < out.size) out.buffer[out.length] = c;
    out.length++;
}

void putText(Output &out, const char *text)
{
    for (const char *p = text ? text : "(null)"; *p; p++) put(out, *p);
}

void putDecimal(Output &out, int value)
{
    char digits[16];
    int count = 0;
    // Negating as unsigned keeps -2147483648 defined: its magnitude 2147483648 does not fit an
    // int.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    // Digits come out lowest first, 120 as 0, 2, 1, hence the backward output; the loop runs once
    // even for 0.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) put(out, '-');
    while (count) put(out, digits[--count]);
}

} // namespace

int _dmFormat(char *buffer, size_t size, const char *format, va_list args)
{
    Output out{buffer, size, 0};
    for (const char *p = format; *p; p++) {
        if (*p != '%') {
            put(out, *p);
        } else if (p[1] == 's') {
            putText(out, va_arg(args, const char *));
            p++;
        } else if (p[1] == 'd') {
            putDecimal(out, va_arg(args, int));
            p++;
        } else {
            // Drops the partial text, so the buffer reads as empty after a bad conversion.
            if (size) buffer[0] = '\0';
            _dmError(2, _dmJoin("_dmSprintf", p));
            return -1;
        }
    }
    // With size 4, "abcdef" leaves "abc" and returns 6.
    if (size) buffer[out.length < size ? out.length : size - 1] = '\0';
    return static_cast<int>(out.length);
}

int _dmSprintf(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // No real bound applies here: the caller's buffer must hold the whole text and its terminator.
    int length = _dmFormat(buffer, SIZE_MAX, format, args);
    va_end(args);
    return length;
}

bool _dmPath(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = _dmFormat(buffer, DM_PATHMAX, format, args);
    va_end(args);
    if (length < 0) return false;
    // The length excludes the terminator, so exactly DM_PATHMAX characters are already truncated.
    if (length >= DM_PATHMAX) {
        errno = ENAMETOOLONG;
        _dmError(1, buffer);
        return false;
    }
    return true;
}
