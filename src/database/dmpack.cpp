// Encoder of packed records, the exact counterpart of the decoder: the
// first field has no leading code (MINUS when negative), every later field
// is led by SEPARATOR (MINUS when negative), except right after a raw byte;
// END follows the last field and fills a final half byte. A record is
// encoded completely before it is written, so a value that cannot be
// encoded leaves the file untouched.
#include "database/dmcodes.h"
#include "database/dmprivate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum { MAX_TEXT_CHARACTER = 13 * 12 + 15, FRACTION_DIGITS = 9 };

struct Writer {
    std::string bytes;
    int high = -1;       // a high half waiting for its low half, or -1
    bool used = false;   // a field was written that the next must be separated from
};

void putCode(Writer &out, int code)
{
    if (out.high < 0) {
        out.high = code;
    } else {
        out.bytes += static_cast<char>(out.high << 4 | code);
        out.high = -1;
    }
}

void putDigits(Writer &out, uint64_t magnitude)
{
    do {
        putCode(out, static_cast<int>(magnitude % DM_BASE));
        magnitude /= DM_BASE;
    } while (magnitude);
}

void putLead(Writer &out, bool negative)
{
    if (negative)
        putCode(out, DM_MINUS);
    else if (out.used)
        putCode(out, DM_SEPARATOR);
    out.used = true;
}

void putInteger(Writer &out, long long value)
{
    bool negative = value < 0;
    putLead(out, negative);
    uint64_t magnitude = static_cast<uint64_t>(value);
    putDigits(out, negative ? 0 - magnitude : magnitude);
}

// Integer part, separator, then the decimal fraction digits without their
// trailing zeros as one base-13 number followed by one zero per leading
// decimal zero.
bool putDecimalReal(Writer &out, double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f", FRACTION_DIGITS, std::fabs(value));
    char *point = strchr(text, '.');
    *point = '\0';
    char *fraction = point + 1;
    unsigned long long whole = strtoull(text, nullptr, 10);
    if (whole > INT32_MAX) return false;
    size_t length = strlen(fraction);
    while (length > 0 && fraction[length - 1] == '0') fraction[--length] = '\0';
    size_t zeros = strspn(fraction, "0");
    unsigned long long digits = strtoull(fraction, nullptr, 10);
    putLead(out, value < 0 && (whole > 0 || digits > 0));
    putDigits(out, whole);
    putCode(out, DM_SEPARATOR);
    if (digits > 0) {
        putDigits(out, digits);
        for (size_t i = 0; i < zeros; i++) putCode(out, 0);
    }
    return true;
}

bool putReal(Writer &out, double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0) return false;
    if (!_dmRealThousandths()) return putDecimalReal(out, value);
    double thousandths = std::nearbyint(value * 1000);
    if (std::fabs(thousandths) > INT32_MAX) return false;
    putInteger(out, static_cast<long long>(thousandths));
    return true;
}

// Each character c as the codes min(c / 13, 12) and the rest.
bool putText(Writer &out, const char *text)
{
    if (out.used) putCode(out, DM_SEPARATOR);
    out.used = true;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; p++) {
        if (*p > MAX_TEXT_CHARACTER) return false;
        int high = *p / DM_BASE < 12 ? *p / DM_BASE : 12;
        putCode(out, high);
        putCode(out, *p - DM_BASE * high);
    }
    return true;
}

void putByte(Writer &out, int byte)
{
    if (out.used) putCode(out, DM_SEPARATOR);
    putCode(out, byte >> 4 & 15);
    putCode(out, byte & 15);
    out.used = false;
}

// Encodes one field from the next argument; 1 written, 0 unknown letter,
// -1 a value that cannot be encoded.
int putField(Writer &out, char letter, va_list *args)
{
    switch (letter) {
    case 'D':
    case 'W': putInteger(out, va_arg(*args, int)); return 1;
    case 'L': putInteger(out, va_arg(*args, long long)); return 1;
    case 'F': return putReal(out, va_arg(*args, double)) ? 1 : -1;
    case 'A':
    case 'S': return putText(out, va_arg(*args, const char *)) ? 1 : -1;
    case 'C': putByte(out, va_arg(*args, int)); return 1;
    default: return 0;
    }
}

bool isFormatBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

int _dmPack(FILE *fp, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Writer out;
    int fields = 0;
    for (const char *letter = format; *letter; letter++) {
        if (isFormatBlank(*letter)) continue;
        int written = putField(out, *letter, &args);
        if (written < 0) {
            va_end(args);
            return -1;
        }
        if (written == 0) _dmError(2, "_dmPack: bad fmt");
        fields += written;
    }
    va_end(args);
    putCode(out, DM_END);
    if (out.high >= 0) putCode(out, DM_END);
    if (fwrite(out.bytes.data(), 1, out.bytes.size(), fp) != out.bytes.size() || ferror(fp)) return -1;
    return fields;
}
