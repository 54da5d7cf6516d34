// Fuzz target: the technology file reader, on any bytes as the file.
#include "auxil/memory.h"
#include "fuzz/harness.h"
#include "techfile/techfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = scratchDirectory() + "/quarn.def.t";
    writeFile(path, data, size);
    technology_t technology = {};
    runGuarded([&] { technology = readTechnologyFile(path.c_str()); });
    if (technology.sublayers)
        memFree(technology.sublayers, sizeof(Sublayer) * technology.sublayerCount, __FILE__, __LINE__);
    return 0;
}
