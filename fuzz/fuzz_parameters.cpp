// Fuzz target: the parameter store. The input is a parameter file, then,
// after each line "@S", one -S argument; every getter is asked for the
// settings the program reads most.
#include "auxil/param.h"
#include "fuzz/harness.h"

namespace {

const char *const names[] = {"sub3d.be_window", "sub3d.max_be_area", "sub3d.be_mode", "sub3d.green_eps",
                             "verbose",         "print_time",        "x",             "a.b"};

void lookUpEverything()
{
    for (const char *name : names) {
        paramGetString(name, nullptr);
        paramGetReal(name, "1.5");
        paramGetInteger(name, "4");
        paramGetBoolean(name, "off");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = scratchDirectory() + "/quarn.def.p";
    std::vector<std::string> parts = splitInput(data, size, "\n@S\n");
    writeFile(path, parts[0]);
    paramClear();
    runGuarded([&] {
        for (size_t i = 1; i < parts.size(); i++) paramAddArgument(parts[i].c_str());
        paramReadFile(path.c_str());
        paramSetEcho(parts.size() % 2);
        lookUpEverything();
    });
    return 0;
}
