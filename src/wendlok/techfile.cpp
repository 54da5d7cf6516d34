// Technology file reader. The file is text made by the technology
// compiler; this program reads its version, the colour words, the masks,
// one count after the mask list and the substrate sublayers, and skips
// every other section by its line count.
#include "wendlok/techfile.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>

#include "auxil/color.h"
#include "auxil/memory.h"
#include "auxil/message.h"
#include "wendlok/run.h"

char *techFilePath = nullptr;
int maskCount = 0;
int kind1MaskCount = 0;
bool useMaxFeSize = false;
int sublayerCount = 0;
Sublayer *sublayers = nullptr;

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

void readColorWords()
{
    int words = readInteger();
    if (words < 1 || words > MAX_COLOR_WORDS) {
        sayError("technology file gives %d colour words; 1 to %d are supported", words, MAX_COLOR_WORDS);
        exitRun();
    }
    setColorWords(words);
}

void readMasks()
{
    maskCount = readInteger();
    if (lastChar != '\n') fail(E_MASKS);
    kind1MaskCount = 0;
    for (int i = 0; i < maskCount; i++) {
        int kind;
        if (fscanf(fp, "%*s %d", &kind) != 1) fail(E_MASKS);
        if (kind == 1) kind1MaskCount++;
        skipLine(E_MASKS);
    }
    long long value = readInteger();
    useMaxFeSize = value - 1 > kind1MaskCount;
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

void readSublayers()
{
    int n = readInteger();
    if (n <= 0) refuse("error: no sublayers found in technology data!");
    if (n > MAX_SUBLAYERS) {
        sayError("technology file gives %d sublayers; at most %d are supported", n, MAX_SUBLAYERS);
        exitRun();
    }
    sublayers = NEW(Sublayer, n);
    sublayerCount = n;
    for (int i = 0; i < n; i++) {
        Sublayer &layer = sublayers[i];
        if (fscanf(fp, "%35s %le %le", layer.name, &layer.s, &layer.t) != 3) fail(E_SUBLAYERS);
        skipLine(E_SUBLAYERS);
    }
}

void parse()
{
    int minor = readVersion();
    int coding = readInteger();
    if (coding != 0 && coding != 2) refuse("cannot read this coded technology file");
    readColorWords();
    readMasks();
    skipSections(minor);
    readSublayers();
}

bool exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The path of the file to read: the given one, or the variant's or the
// default file in the process directory.
char *choosePath(DM_PROJECT *project, const char *variant, const char *file)
{
    if (file) return strsave(file);
    const char *name = variant ? mprintf("quarn.%s.t", variant) : "quarn.def.t";
    const char *path = dmProjectInfo(PROCESS_FILE_PATH, project, name);
    if (!path) refuse("can't open technology file");
    char *copy = strsave(path);
    if (variant && !exists(copy)) {
        sayError("%s: no such technology file", shortPath(copy));
        exitRun();
    }
    return copy;
}

}  // namespace

void readTechnology(DM_PROJECT *project, const char *variant, const char *file)
{
    char *path = choosePath(project, variant, file);
    sayVerbose("technology file: %s\n", shortPath(path));
    techFilePath = path;
    fp = fileOpen(path, "r");
    parse();
    fclose(fp);
    fp = nullptr;
}
