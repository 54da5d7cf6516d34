// Fuzz target: the environment text reader and the build of the byte form
// from it, on any bytes as a text table. A table that is refused raises an
// STDException; nothing else may end the run.
#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blob_environment.h"
#include "green/libunigreen/blobbuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        std::unique_ptr<UNIGREENEnvironment> env = parse_environment(text, "fuzz.subsc");
        delete build_blob_environment(*env);
    } catch (const STDException &) {
    }
    return 0;
}
