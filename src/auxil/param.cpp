// The parameter store: a table of -S settings and a table of file settings.
#include "auxil/param.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "auxil/memory.h"
#include "auxil/message.h"

namespace {

// Holds named text settings in two fixed tables, one filled from the command line and one from the
// parameter file, and converts their text to strings, numbers or booleans on request. The typed
// getters go through paramFind, which searches the command-line table first and marks the entry it
// returns as used; the warning about unread arguments and the list of settings found rest on those
// marks. An entry owns its name and value until its table is cleared. The tables and the echo
// level are shared without a lock, so calls must not overlap between threads.
const int MAX_PARAMS = 250;
const int CHUNK = 198;          // characters read as one line
const size_t MAX_NAME = 40;     // of a -S argument
const size_t MAX_VALUE = 80;    // of a -S argument

struct Entry {
    char *name;
    char *value;
    // Set when paramFind returns this entry; a lookup leaves an older duplicate hidden by a newer
    // one unmarked.
    int used;
};

struct Table {
    Entry entries[MAX_PARAMS];
    int count;
};

Table options;  // -S arguments, in command-line order
Table file;     // parameter file lines, in file order
int echoLevel = 0;

// Without the null test strchr would match the terminator and skipBlanks would run past the end of
// the text.
bool isBlank(char c) { return c != '\0' && strchr(" \t\n\v\f\r", c) != nullptr; }

const char *skipBlanks(const char *p)
{
    while (isBlank(*p)) p++;
    return p;
}

// A heap copy of text[0..n) without its trailing blanks.
char *trimmedCopy(const char *text, size_t n)
{
    while (n > 0 && isBlank(text[n - 1])) n--;
    char *copy = (char *)memAlloc(n + 1, __FILE__, __LINE__);
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// The size given back is worked out from the text, so a text must not be shortened in place while
// a table owns it.
void freeText(char *text) { memFree(text, strlen(text) + 1, __FILE__, __LINE__); }

void clearTable(Table *t)
{
    for (int i = 0; i < t->count; i++) {
        freeText(t->entries[i].name);
        freeText(t->entries[i].value);
    }
    t->count = 0;
}

// Takes ownership of both texts; the callers check for a full table first.
void addEntry(Table *t, char *name, char *value)
{
    t->entries[t->count++] = {name, value, 0};
}

Entry *findIn(Table *t, const char *name)
{
    // Searching backwards makes the latest duplicate win: after a=1 and a=2 a lookup of a gives 2.
    for (int i = t->count - 1; i >= 0; i--)
        if (strcmp(t->entries[i].name, name) == 0) return &t->entries[i];
    return nullptr;
}

// Reads one file line (one chunk); returns false when the file must be
// left (a full table). `section` holds the open section name or null.
bool readSetting(char *chunk, int lineNumber, char **section)
{
    // Everything from the first # is dropped, even inside a value: "size 10 # cells" leaves the
    // name size and the value 10.
    char *hash = strchr(chunk, '#');
    if (hash) *hash = '\0';
    const char *key = skipBlanks(chunk);
    if (!*key) return true;
    const char *keyEnd = key;
    while (*keyEnd && !isBlank(*keyEnd)) keyEnd++;
    size_t keyLength = (size_t)(keyEnd - key);
    const char *value = skipBlanks(keyEnd);

    // The keyword is matched whole and in either case, so "begin" opens a section but "beginning"
    // is an ordinary name.
    if (keyLength == 5 && strncasecmp(key, "BEGIN", 5) == 0) {
        size_t nameLength = 0;
        while (value[nameLength] && !isBlank(value[nameLength])) nameLength++;
        if (nameLength == 0) return true;
        char *name = trimmedCopy(value, nameLength);
        if (*section) {
            sayError("BEGIN %s at line %d while still in section %s", name, lineNumber, *section);
            exitRun();
        }
        *section = name;
        return true;
    }
    if (keyLength == 3 && strncasecmp(key, "END", 3) == 0) {
        if (*section) freeText(*section);
        *section = nullptr;
        return true;
    }

    char *keyText = trimmedCopy(key, keyLength);
    // Inside section net the key size is stored as net.size. The buffer of mprintf lasts only
    // until its next call, so the result is copied.
    char *fullName = *section ? strsave(mprintf("%s.%s", *section, keyText)) : strsave(keyText);
    freeText(keyText);
    if (file.count >= MAX_PARAMS) {
        paramError(fullName, "too many parameters");
        freeText(fullName);
        return false;
    }
    addEntry(&file, fullName, trimmedCopy(value, strlen(value)));
    return true;
}

bool beginsWithInf(const char *text)
{
    const char *p = skipBlanks(text);
    if (*p == '+' || *p == '-') p++;
    return strncasecmp(p, "inf", 3) == 0;
}

// A number read from text; false when the text holds none.
bool readNumber(const char *text, double *value)
{
    char *end;
    *value = paramStrtod(text, &end);
    return end != text;
}

// Clamps to the 32-bit range (without its most negative value) and
// truncates toward zero; tells whether that changed the value.
int toInteger(double d, bool *changed)
{
    // NaN and the range are tested before the cast, because converting a double that does not fit
    // an int is undefined. 3e9 becomes 2147483647 and counts as changed.
    if (std::isnan(d)) {
        *changed = true;
        return 0;
    }
    if (d < -2147483647.0) {
        *changed = true;
        return -2147483647;
    }
    if (d > 2147483647.0) {
        *changed = true;
        return 2147483647;
    }
    // 2.0 gives 2 unchanged; 2.7 gives 2 and -2.7 gives -2, both changed.
    int i = (int)d;
    *changed = (double)i != d;
    return i;
}

void echo(bool always, const char *format, ...) __attribute__((format(printf, 2, 3)));

void echo(bool always, const char *format, ...)
{
    if (!always && echoLevel <= 0) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line is passed as an argument of "%s", so that a percent sign in a setting's
    // value is not taken as a conversion.
    sayPrint("%s", line);
}

const char *orDefault(const char *def, const char *replacement) { return def && *def ? def : replacement; }

}  // namespace

void paramReadFile(const char *path)
{
    // An unreadable file is only reported; returning before clearTable keeps the file settings
    // read earlier.
    if (access(path, R_OK) != 0) {
        sayError("parameter file %s is unreadable", path);
        return;
    }
    FILE *fp = fileOpen(path, "r");
    clearTable(&file);
    char chunk[CHUNK + 1];
    char *section = nullptr;
    int lineNumber = 0;
    while (fgets(chunk, sizeof chunk, fp)) {
        lineNumber++;
        if (!readSetting(chunk, lineNumber, &section)) break;
    }
    // The name of a section without END, or one still open when a full table stopped the reading,
    // is still owned here.
    if (section) freeText(section);
    fclose(fp);
}

bool paramAddArgument(const char *text)
{
    if (!text) return true;
    text = skipBlanks(text);
    // Splits at the first equals sign, so "a = b=c" gives the name a and the value "b=c". Without
    // one the value is empty, which reads as 0 for a real, 1 for an integer and on for a boolean.
    const char *equals = strchr(text, '=');
    size_t nameLength = equals ? (size_t)(equals - text) : strlen(text);
    while (nameLength > 0 && isBlank(text[nameLength - 1])) nameLength--;
    if (nameLength == 0) return true;
    char *name = trimmedCopy(text, nameLength);
    if (nameLength > MAX_NAME) {
        paramError(mprintf("%.20s*", name), "too long parameter");
        freeText(name);
        return false;
    }
    const char *valueText = equals ? skipBlanks(equals + 1) : "";
    char *value = trimmedCopy(valueText, strlen(valueText));
    if (strlen(value) > MAX_VALUE) {
        paramError(name, "too long value");
    } else if (options.count >= MAX_PARAMS) {
        paramError(name, "too many parameters");
    } else {
        addEntry(&options, name, value);
        return true;
    }
    // Reached only on a refusal: addEntry has not taken the two texts, so they are freed here.
    freeText(name);
    freeText(value);
    return false;
}

// The returned text belongs to the table and is valid only until that table is cleared, which
// reading another parameter file also does.
const char *paramFind(const char *name)
{
    Entry *e = findIn(&options, name);
    if (!e) e = findIn(&file, name);
    if (!e) return nullptr;
    e->used = 1;
    return e->value;
}

const char *paramGetString(const char *name, const char *def)
{
    const char *value = paramFind(name);
    if (value)
        echo(false, "parameter(s) %s = '%s' (set)", name, value);
    else if (def)
        echo(false, "parameter(s) %s = '%s' (default)", name, def);
    else
        echo(false, "parameter(s) %s = NULL (default)", name);
    return value ? value : def;
}

double paramGetReal(const char *name, const char *def)
{
    def = orDefault(def, "0");
    const char *value = paramFind(name);
    if (value && !*value) {
        echo(true, "parameter(r) %s = '%s' (set to '%g')", name, value, 0.0);
        return 0.0;
    }
    const char *text = value ? value : def;
    double d;
    // Trailing text is ignored: "12abc" reads as 12, while "abc" holds no number and falls back to
    // the default.
    if (!readNumber(text, &d)) {
        d = paramStrtod(def, nullptr);
        echo(true, "parameter(r) %s = '%s' (substituting default = '%g')", name, text, d);
    } else if (std::isnan(d)) {
        paramError(name, "'%s' is not a number", text);
        exitRun();
    } else if (value) {
        echo(false, "parameter(r) %s = '%s' (set to '%g')", name, text, d);
    } else {
        echo(false, "parameter(r) %s = '%s' (default = '%g')", name, text, d);
    }
    return d;
}

int paramGetInteger(const char *name, const char *def)
{
    def = orDefault(def, "0");
    const char *value = paramFind(name);
    if (value && !*value) {
        echo(true, "parameter(i) %s = '%s' (set to '%d')", name, value, 1);
        return 1;
    }
    const char *text = value ? value : def;
    double d;
    bool changed;
    if (!readNumber(text, &d)) {
        int i = toInteger(paramStrtod(def, nullptr), &changed);
        echo(true, "parameter(i) %s = '%s' (substituting default = '%d')", name, text, i);
        return i;
    }
    int i = toInteger(d, &changed);
    // A value altered by the conversion is printed even with echoing off, unless the text itself
    // says inf: "inf" quietly becomes 2147483647, while "1e999" overflows to infinity and is
    // printed.
    bool always = changed && !(std::isinf(d) && beginsWithInf(text));
    if (value)
        echo(always, "parameter(i) %s = '%s' (set to '%d')", name, text, i);
    else
        echo(always, "parameter(i) %s = '%s' (default = '%d')", name, text, i);
    return i;
}

int paramGetBoolean(const char *name, const char *def)
{
    const char *callerDefault = def;
    def = orDefault(def, "on");
    const char *value = paramFind(name);
    if (value && !*value) {
        echo(false, "parameter(b) %s = '%s' (set to '%s')", name, value, "on");
        return 1;
    }
    const char *text = value ? value : def;
    int result;
    if (strcmp(text, "on") == 0 || strcmp(text, "1") == 0 || strcmp(text, "off") == 0 ||
        strcmp(text, "0") == 0) {
        result = strcmp(text, "on") == 0 || strcmp(text, "1") == 0;
        if (value)
            echo(false, "parameter(b) %s = '%s' (set)", name, text);
        else
            echo(false, "parameter(b) %s = '%s' (default)", name, text);
        return result;
    }
    double d;
    if (readNumber(text, &d)) {
        bool changed;
        // Numbers are truncated before the test, so 0.5 gives off and -3 gives on.
        result = toInteger(d, &changed) != 0;
        echo(true, "parameter(b) %s = '%s' (set to '%s')", name, text, result ? "on" : "off");
    } else {
        result = !callerDefault || !*callerDefault || strcmp(callerDefault, "on") == 0;
        echo(true, "parameter(b) %s = '%s' (substituting default = '%s')", name, text, result ? "on" : "off");
    }
    return result;
}

void paramWarnUnreadArguments()
{
    for (int i = 0; i < options.count; i++) {
        const char *name = options.entries[i].name;
        bool read = false, reported = false;
        for (int j = 0; j < options.count; j++) {
            // The marks of all arguments with this name are pooled, because a lookup marks only
            // the newest: after a=1 and a=2, reading a silences the warning for both. An unread
            // name is reported at its first argument only.
            if (strcmp(options.entries[j].name, name) != 0) continue;
            read = read || options.entries[j].used;
            reported = reported || j < i;  // an earlier argument of the same name
        }
        if (!read && !reported)
            sayError("warning: -S %s was not used: nothing in this run reads a setting of that name (misspelt?)",
                     name);
    }
}

std::vector<std::pair<std::string, std::string>> paramSettingsFound()
{
    std::vector<std::pair<std::string, std::string>> found;
    for (Table *t : {&options, &file})
        for (int i = 0; i < t->count; i++) {
            const Entry &e = t->entries[i];
            bool known = false;
            // The command-line table is walked first and a name is entered once. Its value is
            // looked up afresh, so that a used but older duplicate still shows the value in force.
            for (const auto &f : found) known = known || f.first == e.name;
            if (e.used && !known) found.push_back({e.name, paramFind(e.name)});
        }
    std::sort(found.begin(), found.end());
    return found;
}

void paramSetEcho(int level) { echoLevel = level < 0 ? 0 : level; }

void paramError(const char *name, const char *format, ...)
{
    fprintf(stderr, "error for parameter '%s': ", name);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
}

double paramStrtod(const char *text, char **end)
{
    const char *p = skipBlanks(text);
    int sign = 1;
    if (*p == '-' || *p == '+') sign = *p++ == '-' ? -1 : 1;
    if (strncasecmp(p, "inf", 3) == 0) {
        if (end) *end = (char *)p + 3;
        return sign * INFINITY;
    }
    // The whole text is passed, not p, so that strtod sets *end to text when nothing converts;
    // readNumber relies on that.
    return strtod(text, end);
}

void paramClear()
{
    clearTable(&options);
    clearTable(&file);
    echoLevel = 0;
}
