// Seam: the table library is being built; until then no table is found.
#include "green/libunigreen/unigreen.h"

std::string locate_table_file(const std::string &, bool &isBlob)
{
    isBlob = false;
    return std::string();
}

UNIGREENBlobEnvironment *load_table(const std::string &, bool) { return nullptr; }
