// Table files: the canonical key of an environment text, the search next
// to the description and in the process caches, and the reading of blobs.
#include <cstdio>
#include <cstdlib>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blob_environment.h"
#include "green/libunigreen/environment.h"
#include "green/libunigreen/unigreen.h"

namespace {

// Also bounds the suffix built in searchCache: '0' + n is a digit only up to 9, so a larger count
// needs another way of naming entries.
const int CACHE_ENTRIES = 9;

[[noreturn]] void raise(const std::string &text) { throw STDException(text, STD_ERROR); }

bool isDistancesToBoundary(const std::string &token)
{
    return token == "zp_distances_to_boundary" || token == "zq_distances_to_boundary";
}

// The key of a text positioned just after its first "{".
std::string keyAfterFirstBrace(FILE *file)
{
    // The caller has consumed the outermost "{", so depth 0 means inside it, and the "}" that
    // takes depth to -1 ends the key without being written.
    std::string key, token;
    int depth = 0;
    bool skipping = false;
    double number = 0;  // a token that is no number repeats the last one (0 at first)
    for (int ch; (ch = getc(file)) != EOF;) {
        if (ch == '{') {
            depth++;
            if (token == "omega") {
                // Drops the separator left before omega, so a text that goes on to omega and one
                // that stops before it agree: "{a{1},omega{..." and "{a{1}}" both give "a{1}".
                if (!key.empty()) key.pop_back();
                break;
            }
            // Stays set past the list's own "}" until the next "{", so the name, the numbers, the
            // closing brace and the comma after it all stay out of the key.
            skipping = isDistancesToBoundary(token);
            if (!skipping) key += token + "{";
            token.clear();
        } else if (ch == ',' || ch == '}' || ch == ')') {
            // The token is empty after a nested "}" or ")"; then only the separator is written and
            // no number is repeated.
            if (!token.empty() && !skipping) {
                sscanf(token.c_str(), "%lf", &number);
                char text[32];
                // "%g" keeps six significant digits, so "0.30", "3e-1" and "0.3" all become "0.3".
                snprintf(text, sizeof text, "%g", number);
                key += text;
            }
            token.clear();
            if (ch == '}' && --depth < 0) break;
            if (!skipping) key += (char)ch;
        } else if (ch == '(') {
            key += '(';
        } else if (ch == '=') {
            key += token + "=";
            token.clear();
        } else {
            token += (char)ch;
        }
    }
    return key;
}

// The first entry of a cache directory whose key matches, or "". Entries
// are numbered 1 to 9; the first missing number ends the directory.
std::string searchCache(const std::string &directory, const std::string &digest, const std::string &key)
{
    if (!path_exists(directory)) return "";
    for (int n = 1; n <= CACHE_ENTRIES; n++) {
        const std::string candidate = directory + digest + (char)('0' + n);
        if (!path_exists(candidate)) return "";
        // The digest only names the candidate; comparing the whole key tells apart different
        // inputs that share a digest, which is why several numbered entries can exist.
        if (canonical_key(candidate) == key) return candidate;
    }
    return "";
}

std::string searchCaches(const std::string &key)
{
    const std::string digest = unigreen_md5_hex(key);
    std::string home;
    // Without HOME the user's cache is passed over. It is searched first, so a match there wins
    // over the installation's, and ZURPATH is looked at only after a miss.
    if (home_directory(home)) {
        std::string match = searchCache(home + "/.morv/cache/process/", digest, key);
        if (!match.empty()) return match;
    }
    return searchCache(installation_root() + "/share/lib/processcache/", digest, key);
}

// A number as the canonical key holds it.
std::string keyNumber(long double value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", (double)value);
    return text;
}

bool sameValues(const UNIGREENRealVector &blob, const std::vector<long double> &text)
{
    // The sizes must agree before the loop, which indexes both vectors by the blob's size.
    if (blob.size != text.size()) return false;
    for (uint32_t i = 0; i < blob.size; i++)
        if (keyNumber(blob[i]) != keyNumber(text[i])) return false;
    return true;
}

// The first input in which the blob and the description differ, or "".
std::string differingInput(const UNIGREENBlobEnvironment &table, const UNIGREENEnvironment &inputs)
{
    // Heights, epsilons, grids and the shift are compared as "%g" text, so a difference beyond six
    // digits does not count; the degree and the inverse setting must be exactly equal. Only the
    // first difference found is reported.
    if (!sameValues(table.real_vector(UNIGREEN_LAYER_HEIGHTS), inputs.layer_heights) ||
        !sameValues(table.real_vector(UNIGREEN_LAYER_EPSILONS), inputs.layer_epsilons))
        return "layers";
    if (table.interpolation_degree() != inputs.interpolation_degree) return "interpolation_degree";
    if (!sameValues(table.real_vector(UNIGREEN_ZQ_VALUES), inputs.zq_values)) return "zq_values";
    if (!sameValues(table.real_vector(UNIGREEN_ZP_VALUES), inputs.zp_values)) return "zp_values";
    if (table.z_coordinate_inverse() != inputs.z_coordinate_inverse) return "z_coordinate_inverse";
    if (keyNumber(table.z_coordinate_shift()) != keyNumber(inputs.z_coordinate_shift)) return "z_coordinate_shift";
    return "";
}

}  // namespace

void check_blob_inputs(const UNIGREENBlobEnvironment &table, const std::string &blobPath,
                       const std::string &description)
{
    // The description is parsed afresh on each call, and the unique_ptr releases the result also
    // when raise throws below.
    const std::unique_ptr<UNIGREENEnvironment> inputs =
        parse_environment(read_whole_file(description), description);
    const std::string differing = differingInput(table, *inputs);
    if (!differing.empty())
        raise("File `" + blobPath + "' was not built from the inputs of `" + description + "': its `" + differing +
              "' differs.");
}

std::string canonical_key(const std::string &path)
{
    off_t size = 0;
    FILE *file = open_regular_file(path, "r", size);
    // An int, so that EOF stays distinct from every byte value. A file without "{" gives an empty
    // key.
    int ch;
    while ((ch = getc(file)) != EOF && ch != '{') {
    }
    std::string key = ch == EOF ? std::string() : keyAfterFirstBrace(file);
    fclose(file);
    return key;
}

std::string unigreen_md5_hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // The && chain stops at the first step that fails, and ok is tested only after the context has
    // been freed, so a failure does not leak it; EVP_MD_CTX_free accepts null.
    bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
              EVP_DigestUpdate(context, text.data(), text.size()) == 1 &&
              EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) raise("Unable to compute the MD5 digest of a table key.");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; i++) {
        // High half first: the byte 0x3f becomes "3f", and the 16 bytes of an MD5 digest give 32
        // characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The environment is read at each lookup; the program never changes it.
std::string installation_root()
{
    const char *root = getenv("ZURPATH");
    if (!root) throw STDException("Your `ZURPATH' variable is not set properly.", STD_FATAL);
    if (!path_exists(root)) throw STDException("Your `ZURPATH' variable points to a non-existing directory.", STD_FATAL);
    return root;
}

bool home_directory(std::string &home)
{
    const char *value = getenv("HOME");
    // When HOME is unset, `home` keeps its former value; a HOME set to an empty string still
    // returns true.
    if (value) home = value;
    return value != nullptr;
}

std::string locate_table_file(const std::string &env, bool &isBlob)
{
    isBlob = false;
    const std::string key = canonical_key(env);
    const std::string local = env + "c";
    // Being next to the description is not enough: a compiled file whose key no longer equals the
    // description's is ignored and the caches are searched instead.
    const bool fromLocal = path_exists(local) && canonical_key(local) == key;
    const std::string match = fromLocal ? local : searchCaches(key);
    if (match.empty()) return match;
    isBlob = true;
    // For "x.subs" with a matching "x.subsc", the order is "x.subsc#1", then the blob named after
    // the configuration, then "x.subsc" itself as text. A cache entry has no configuration step
    // and goes from "#1" straight to text.
    if (path_exists(match + "#1")) return match + "#1";
    const std::string configured = match + "#" + UNIGREEN_BLOB_CONFIGURATION;
    if (fromLocal && path_exists(configured)) return configured;
    // No blob exists, so the matching file itself is returned and load_table must parse it as
    // text.
    isBlob = false;
    return match;
}

UNIGREENBlob read_blob_file(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) raise("Unable to stat file `" + path + "'.");
    off_t size = 0;
    FILE *file = open_regular_file(path, "rb", size);
    // Tested before the resize below, so an oversized file is refused without allocating memory
    // for it.
    if ((uint64_t)size > UNIGREEN_MAX_BLOB_BYTES) {
        fclose(file);
        raise("File `" + path + "' has " + std::to_string(size) + " bytes; a table may have at most " +
              std::to_string(UNIGREEN_MAX_BLOB_BYTES) + ".");
    }
    UNIGREENBlob blob;
    blob.bytes.resize((size_t)size);
    const size_t got = blob.bytes.empty() ? 0 : fread(blob.bytes.data(), 1, blob.bytes.size(), file);
    // Taken before fclose, after which the stream may no longer be queried.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed) raise("Unable to read file `" + path + "'.");
    // A file that shrank after it was opened yields fewer bytes than its size; the buffer is cut
    // to what was really read.
    blob.bytes.resize(got);
    // At least 12 bytes must be present before the header words are taken from the buffer.
    if (got <= 11) raise("File `" + path + "' has an incomplete header.");
    blob.magic = unigreen_blob_word(&blob.bytes[UNIGREEN_BLOB_MAGIC_AT]);
    blob.configuration = unigreen_blob_word(&blob.bytes[UNIGREEN_BLOB_HASH_AT]);
    blob.version = unigreen_blob_word(&blob.bytes[UNIGREEN_BLOB_VERSION_AT]);
    if (blob.magic != UNIGREEN_BLOB_MAGIC || blob.version != UNIGREEN_BLOB_VERSION)
        raise("File `" + path + "' was generated for a different architecture.");
    return blob;
}

UNIGREENBlobEnvironment *load_table(const std::string &path, bool isBlob)
{
    // `isBlob` must be the flag that locate_table_file set for this path, since the content is not
    // probed here. The new object belongs to the caller, and comparing it with the description is
    // a separate call to check_blob_inputs.
    if (!isBlob) return load_text_table(path);
    return new UNIGREENBlobEnvironment(read_blob_file(path), path);
}
