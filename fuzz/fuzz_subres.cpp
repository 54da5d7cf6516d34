// Fuzz target: the subres reader of the companion commands, on any bytes
// as the stream, with the netlist writer's check of the conductances. A
// bad line ends the command (exit, turned into the end of this input).
#include <cmath>
#include <cstdio>

#include "fuzz/harness.h"
#include "tools/subresfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!stream) return 0;
    runGuarded([&] {
        readSubresText(stream, "subres", [](double g, const std::string &) {
            return g == 0 || std::isfinite(1 / g) ? std::string() : std::string("no resistance");
        });
    });
    fclose(stream);
    return 0;
}
