// Tables in text form: the environment text read whole, parsed with the
// file as its source and built into a blob in memory.
#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blobbuild.h"

UNIGREENBlobEnvironment *load_text_table(const std::string &path)
{
    std::unique_ptr<UNIGREENEnvironment> env = parse_environment(read_whole_file(path), path);
    return build_blob_environment(*env);
}
