// Tables in text form. Parsing the environment text and building its blob
// in memory is not part of this version: such a table ends the set-up
// with a message that names it.
#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/unigreen.h"

UNIGREENBlobEnvironment *load_text_table(const std::string &path)
{
    throw STDException("File `" + path + "' is a table in text form; only tables in byte form (blobs) can be read.",
                       STD_ERROR);
}
