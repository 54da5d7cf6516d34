// Parameter store: named settings with text values.
//
// Settings come from one parameter file (paramReadFile) and from -S
// arguments (paramAddArgument), which override the file. Typed getters
// convert the text, fall back to a default given as text, mark the setting
// used and, with echoing on, print what they return. Lookups go from the
// newest -S argument to the oldest, then from the last file line up.
// A real setting that reads as NaN ("nan") ends the run with the parameter
// error message: no computation can use it.
#pragma once
#include <string>
#include <utility>
#include <vector>

void paramReadFile(const char *path);
// False when the argument is refused (too long a name or value, too many
// arguments); the refusal is reported.
bool paramAddArgument(const char *text);
const char *paramFind(const char *name);
const char *paramGetString(const char *name, const char *def);
double paramGetReal(const char *name, const char *def);
int paramGetInteger(const char *name, const char *def);
int paramGetBoolean(const char *name, const char *def);
void paramSetEcho(int level);
void paramError(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
double paramStrtod(const char *text, char **end);

// Warns ("warning: ...", on the error stream) of every -S setting whose
// name no lookup has asked for: a misspelt name would otherwise leave the
// default in force without a word. Called once everything that reads
// settings has run. File settings are not checked: a parameter file may
// hold the settings of other tools.
void paramWarnUnreadArguments();

// The settings that lookups have found so far, each once with the value in
// force (the newest -S argument, else the file's last line), sorted by name.
std::vector<std::pair<std::string, std::string>> paramSettingsFound();

// Empties both tables and turns echoing off (tests run many stores in one process).
void paramClear();
