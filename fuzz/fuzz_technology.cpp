// Fuzz target: the technology file reader, on any bytes as the file.
#include <cstring>

#include "auxil/memory.h"
#include "fuzz/harness.h"
#include "wendlok/techfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = scratchDirectory() + "/quarn.def.t";
    writeFile(path, data, size);
    runGuarded([] { readTechnology(nullptr, nullptr, path.c_str()); });
    if (sublayers) memFree(sublayers, sizeof(Sublayer) * sublayerCount, __FILE__, __LINE__);
    if (techFilePath) memFree(techFilePath, strlen(techFilePath) + 1, __FILE__, __LINE__);
    sublayers = nullptr;
    sublayerCount = 0;
    techFilePath = nullptr;
    return 0;
}
