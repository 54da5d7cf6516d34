// Slab parts: stream names and the digests that tie a part to its cell.
#include "wendlok/slabpart.h"

#include <cstdio>
#include <openssl/evp.h>

// Names the stream of a slab part, parses such names back, and computes the digests written into
// its header. Layout and file digests both feed a digest_t, through addStream for file contents,
// and take its hex text once at the end. An empty string reports that no digest could be made.
const char *const SLAB_PART_MAGIC = "wendlok slab part 1";

std::string slabPartName(int index, int count)
{
    return "subres.slab" + std::to_string(index) + "of" + std::to_string(count);
}

bool parseSlabPartName(const std::string &name, int *index, int *count)
{
    int i, n, used = 0;
    if (sscanf(name.c_str(), "subres.slab%dof%d%n", &i, &n, &used) != 2 || (size_t)used != name.size()) return false;
    // Rebuilding the name accepts one spelling only: subres.slab03of8 parses as 3 and 8 but
    // rebuilds as subres.slab3of8, so it is refused.
    if (slabPartName(i, n) != name) return false;  // no signs, blanks or leading zeros
    *index = i;
    *count = n;
    return true;
}

digest_t::digest_t()
{
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    if (c) EVP_DigestInit_ex(c, EVP_md5(), nullptr);
    context = c;
}

digest_t::~digest_t() { EVP_MD_CTX_free((EVP_MD_CTX *)context); }

void digest_t::add(const void *data, size_t size)
{
    // Without a context the data is dropped, and hex() then returns an empty string.
    if (context) EVP_DigestUpdate((EVP_MD_CTX *)context, data, size);
}

std::string digest_t::hex()
{
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!context || EVP_DigestFinal_ex((EVP_MD_CTX *)context, bytes, &length) != 1) return "";
    std::string text;
    char two[3];
    for (unsigned i = 0; i < length; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

namespace {

// fread returns 0 both at the end and on an error, so the callers check ferror afterwards.
void addStream(digest_t &digest, FILE *fp)
{
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, fp)) > 0) digest.add(buffer, n);
}

}  // namespace

std::string layoutDigest(DM_PROJECT *project, DM_CELL *key)
{
    digest_t digest;
    DM_STREAM *info = dmOpenStream(key, "info3", "r");
    if (!info) return "";
    int got = dmGetDesignData(info, GEO_INFO3);
    dmCloseStream(info, 1);
    char box[200];
    if (got < 1) {
        // A missing box is digested as a text of its own, and the edges still follow.
        snprintf(box, sizeof box, "no info3\n");
    } else {
        snprintf(box, sizeof box, "info3 %d %d %d %d %d lambda %.17g\n", ginfo3.xl, ginfo3.xr, ginfo3.yb, ginfo3.yt,
                 ginfo3.samples, project->lambda);
    }
    digest.add(box);
    DM_STREAM *edges = dmOpenStream(key, "cont_bln", "r");
    if (!edges) return "";
    addStream(digest, edges->dmfp);
    // Must be asked before the close, which ends the use of the stream.
    bool failed = ferror(edges->dmfp);
    dmCloseStream(edges, 1);
    return failed ? "" : digest.hex();
}

std::string fileDigest(const char *path)
{
    FILE *fp = path ? fopen(path, "rb") : nullptr;
    if (!fp) return "";
    digest_t digest;
    addStream(digest, fp);
    bool failed = ferror(fp);
    fclose(fp);
    return failed ? "" : digest.hex();
}
