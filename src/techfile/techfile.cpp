// Technology file reader. The file is text made by the technology
// compiler; the reader takes its version, the colour words, the masks,
// one count after the mask list and the substrate sublayers, and skips
// every other section by its line count.
#include "techfile/techfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "auxil/color.h"
#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

// Structure error numbers: the section being read when the file breaks.
enum {
    E_MASKS = 1,
    E_AFTER_MASKS = 2,
    E_LINE3 = 3,
    E_LINE4 = 4,
    E_LINE5 = 5,
    E_SECTION6 = 6,
    E_SECTION7 = 7,
    E_SECTION8 = 8,
    E_RUN9 = 9,
    E_SECTION10 = 10,
    E_SECTION11 = 11,
    E_SECTION12 = 12,
    E_SECTION13 = 13,
    E_SUBLAYERS = 14,
    E_DIGIT = 19,
    E_MINOR5 = 91,
};

FILE *fp = nullptr;
int lastChar = 0;  // the last character an integer read consumed

[[noreturn]] void fail(int n)
{
    sayError("error in reading technology file (n = %d)", n);
    exitRun();
}

[[noreturn]] void refuse(const char *message)
{
    sayError("%s", message);
    exitRun();
}

bool isWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// An optional minus and at least one digit, after white space; the
// character ending the digits is consumed, and after a carriage return
// one more. Values beyond the int range are held at its ends.
int readInteger()
{
    int c;
    while ((c = getc(fp)) != EOF && isWhite(c)) {
    }
    bool negative = c == '-';
    if (negative) c = getc(fp);
    if (!isDigit(c)) fail(E_DIGIT);
    long long value = 0;
    for (; isDigit(c); c = getc(fp))
        if (value <= INT_MAX) value = 10 * value + (c - '0');
    if (c == '\r') c = getc(fp);
    lastChar = c;
    if (value > INT_MAX) value = INT_MAX;
    return (int)(negative ? -value : value);
}

void skipLine(int n)
{
    int c;
    while ((c = getc(fp)) != '\n')
        if (c == EOF) fail(n);
}

void skipLines(int k, int n)
{
    for (int i = 0; i < k; i++) skipLine(n);
}

void skipCountedSection(int n) { skipLines(readInteger(), n); }

void skipPositiveSection(int n)
{
    int k = readInteger();
    if (k <= 0) fail(n);
    skipLines(k, n);
}

// A line count and a value that this program does not need, then the lines.
void skipSectionWithValue(int n)
{
    int k = readInteger();
    readInteger();
    skipLines(k, n);
}

// Returns the minor version; refuses versions this reader does not know.
// A file without the leading "#" line, or with an unreadable one, is old.
int readVersion()
{
    int major = 0, minor = 0;
    if (getc(fp) == '#' && fscanf(fp, "%d %d", &major, &minor) != 2) major = 0;
    if (major <= 1) refuse("old technology file: use plomb to update your technology file!");
    if (major > 2 || minor < 2 || minor > 5) refuse("incompatible version of technology file");
    return minor;
}

void readColorWords(technology_t &tech)
{
    int words = readInteger();
    if (words < 1 || words > MAX_COLOR_WORDS) {
        sayError("technology file gives %d colour words; 1 to %d are supported", words, MAX_COLOR_WORDS);
        exitRun();
    }
    tech.colorWords = words;
}

// A mask line: its name (of any length) and its kind.
void readMask(technology_t &tech)
{
    char *name = nullptr;
    int kind;
    const int items = fscanf(fp, "%ms %d", &name, &kind);
    if (items >= 1) tech.maskNames.push_back(name);
    free(name);
    if (items != 2) fail(E_MASKS);
    if (kind == 1) tech.kind1MaskCount++;
    skipLine(E_MASKS);
}

void readMasks(technology_t &tech)
{
    tech.maskCount = readInteger();
    if (lastChar != '\n') fail(E_MASKS);
    tech.kind1MaskCount = 0;
    for (int i = 0; i < tech.maskCount; i++) readMask(tech);
    long long value = readInteger();
    tech.useMaxFeSize = value - 1 > tech.kind1MaskCount;
    skipLine(E_AFTER_MASKS);
}

void skipSections(int minor)
{
    skipLine(E_LINE3);
    skipLine(E_LINE4);
    skipLine(E_LINE5);
    skipCountedSection(E_SECTION6);
    skipPositiveSection(E_SECTION7);
    skipPositiveSection(E_SECTION8);
    for (int k = readInteger(); k > 0; k = readInteger()) skipLines(k, E_RUN9);
    if (minor == 5) skipCountedSection(E_MINOR5);
    skipCountedSection(E_SECTION10);
    skipSectionWithValue(E_SECTION11);
    skipSectionWithValue(E_SECTION12);
    skipCountedSection(E_SECTION13);
}

void readSublayers(technology_t &tech)
{
    int n = readInteger();
    if (n <= 0) refuse("error: no sublayers found in technology data!");
    if (n > MAX_SUBLAYERS) {
        sayError("technology file gives %d sublayers; at most %d are supported", n, MAX_SUBLAYERS);
        exitRun();
    }
    tech.sublayers = NEW(Sublayer, n);
    tech.sublayerCount = n;
    for (int i = 0; i < n; i++) {
        Sublayer &layer = tech.sublayers[i];
        if (fscanf(fp, "%35s %le %le", layer.name, &layer.s, &layer.t) != 3) fail(E_SUBLAYERS);
        skipLine(E_SUBLAYERS);
    }
}

void parse(technology_t &tech)
{
    int minor = readVersion();
    int coding = readInteger();
    if (coding != 0 && coding != 2) refuse("cannot read this coded technology file");
    readColorWords(tech);
    readMasks(tech);
    skipSections(minor);
    readSublayers(tech);
}

}  // namespace

technology_t readTechnologyFile(const char *path)
{
    technology_t tech = {};
    fp = fileOpen(path, "r");
    parse(tech);
    fclose(fp);
    fp = nullptr;
    return tech;
}
