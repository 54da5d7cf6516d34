// Decoder of packed records: one field per format letter, read code by code
// straight from the file. A file that ends before the first field is the
// end of the data; one that ends inside a record is error 15, and so is a
// number beyond its field's range (32 bits for D, W and the integer part of
// F, 64 bits for L) or a text of more than MAX_TEXT_CODES characters: the
// digits of a field are never read without bound.
#include "database/dmcodes.h"
#include "database/dmprivate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

const uint64_t INT32_MAGNITUDE = 2147483648ULL;  // of the most negative 32-bit value
const uint64_t INT64_MAGNITUDE = 9223372036854775808ULL;
const int MAX_INTEGER_DIGITS = 24;  // far more than 64 bits need
const int MAX_FRACTION_DIGITS = 24;
const size_t MAX_TEXT_CODES = 1 << 16;

const char *source = nullptr;  // the stream being decoded, for the error contexts

struct Reader {
    FILE *file;
    int low;      // the unread low half of the current byte, or -1
    int code;     // the current code
    bool used;    // the previous field used up its codes: skip a separator
    bool broken;  // a field broke its bounds; reported once
};

void reportBroken(Reader &in, const char *what)
{
    if (in.broken) return;
    in.broken = true;
    char context[512];
    if (source)
        snprintf(context, sizeof context, "%s: _dmUnpack: %s", source, what);
    else
        snprintf(context, sizeof context, "_dmUnpack: %s", what);
    _dmError(15, context);
}

// The next code; the end of the file reads as the end of the record.
int nextCode(Reader &in)
{
    if (in.low >= 0) {
        int code = in.low;
        in.low = -1;
        return code;
    }
    int byte = fgetc(in.file);
    if (byte == EOF) return DM_END;
    in.low = byte & 15;
    return byte >> 4;
}

// A base-13 magnitude of at most `limit` in at most MAX_INTEGER_DIGITS
// digits; 0 after the report otherwise.
uint64_t readDigits(Reader &in, uint64_t limit)
{
    unsigned __int128 value = 0, weight = 1;
    for (int count = 0; _dmIsDigitCode(in.code); count++) {
        value += in.code * weight;
        if (count == MAX_INTEGER_DIGITS || value > limit) {
            reportBroken(in, "number out of range");
            return 0;
        }
        weight *= DM_BASE;
        in.code = nextCode(in);
    }
    return static_cast<uint64_t>(value);
}

// A signed integer in two's complement within 32 or 64 bits; with fillers,
// any separators before it are skipped instead of exactly one.
uint64_t readInteger(Reader &in, bool fillers, bool wide)
{
    if (fillers)
        while (in.code == DM_SEPARATOR) in.code = nextCode(in);
    if (in.code == DM_END) return 0;
    bool negative = in.code == DM_MINUS;
    if (negative || (in.used && !fillers)) in.code = nextCode(in);
    in.used = true;
    uint64_t limit = wide ? INT64_MAGNITUDE : INT32_MAGNITUDE;
    uint64_t magnitude = readDigits(in, negative ? limit : limit - 1);
    return negative ? 0 - magnitude : magnitude;
}

// Decimal fraction digits stored as one base-13 number; its most
// significant zero digits are leading decimal zeros.
double readFraction(Reader &in)
{
    double digits = 0, weight = 1;
    int zeros = 0;
    for (int count = 0; _dmIsDigitCode(in.code); count++) {
        if (count == MAX_FRACTION_DIGITS) {
            reportBroken(in, "number out of range");
            return 0;
        }
        digits += in.code * weight;
        weight *= DM_BASE;
        zeros = in.code == 0 ? zeros + 1 : 0;
        in.code = nextCode(in);
    }
    while (digits >= 1 && std::isfinite(digits)) digits *= 0.1;
    while (zeros-- > 0) digits *= 0.1;
    return digits;
}

double readReal(Reader &in)
{
    if (in.code == DM_END) return 0.0;
    bool negative = in.code == DM_MINUS;
    if (negative || in.used) in.code = nextCode(in);
    in.used = true;
    double value = static_cast<double>(readDigits(in, INT32_MAGNITUDE));
    if (_dmRealThousandths()) {
        value /= 1000;
    } else if (in.code == DM_MINUS || in.code == DM_SEPARATOR) {
        negative = negative || in.code == DM_MINUS;
        in.code = nextCode(in);
        value += readFraction(in);
    }
    return negative ? -value : value;
}

void readText(Reader &in, char *text)
{
    size_t length = 0;
    if (in.code != DM_END) {
        if (in.used) in.code = nextCode(in);
        in.used = true;
        for (size_t count = 0; _dmIsDigitCode(in.code); count++) {
            if (count == MAX_TEXT_CODES) {
                reportBroken(in, "text too long");
                break;
            }
            int character = DM_BASE * in.code + nextCode(in);
            in.code = nextCode(in);
            if (length < DM_MAXTEXT - 1) text[length++] = static_cast<char>(character);
        }
    }
    text[length] = '\0';
}

// A raw byte; the code after it starts the next field directly.
char readByte(Reader &in)
{
    if (in.used) in.code = nextCode(in);
    int byte = 16 * in.code + nextCode(in);
    in.code = nextCode(in);
    in.used = false;
    return static_cast<char>(byte);
}

// Decodes one field into the next destination; false for an unknown letter.
bool readField(Reader &in, char letter, va_list *args)
{
    switch (letter) {
    case 'D': *va_arg(*args, int *) = static_cast<int32_t>(readInteger(in, false, false)); return true;
    case 'W': *va_arg(*args, int *) = static_cast<int32_t>(readInteger(in, true, false)); return true;
    case 'L': *va_arg(*args, long long *) = static_cast<long long>(readInteger(in, false, true)); return true;
    case 'F': *va_arg(*args, double *) = readReal(in); return true;
    case 'A':
    case 'S': readText(in, va_arg(*args, char *)); return true;
    case 'C': *va_arg(*args, char *) = readByte(in); return true;
    default: return false;
    }
}

bool isFormatBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

} // namespace

void _dmSetUnpackSource(const char *where)
{
    source = where;
}

int _dmUnpack(FILE *fp, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Reader in{fp, -1, 0, false, false};
    in.code = nextCode(in);
    int fields = 0;
    for (const char *letter = format; *letter; letter++) {
        if (isFormatBlank(*letter)) continue;
        if (in.broken || feof(fp)) {
            if (fields > 0 && !in.broken) reportBroken(in, "premature End Of File");
            va_end(args);
            return -1;
        }
        if (readField(in, *letter, &args))
            fields++;
        else
            _dmError(2, "_dmUnpack: bad fmt");
    }
    va_end(args);
    return in.broken || ferror(fp) ? -1 : fields;
}
