// Slab parts: the partial result of one slab of a cell (wendlok -S
// sub3d.slab=I/N), stored as the stream "subres.slab<I>of<N>" of the cell
// beside subres and summed into subres by subresmerge. It is text:
//   "wendlok slab part 1"
//   "cell <cell>"
//   "slab <I> of <N>"
//   "layout <digest>"          the cell box, lambda and contact edges
//   "technology <digest>"      the technology file's contents
//   "setting <name> <value>"   per setting that changes results, by name
//   "terminals"
// then, per terminal in subres's writing order, the terminal's share of
// the result at full precision:
//   "c <terminal> <group> xl <x> yb <y> g <g>"
//   "nc <earlier terminal> g <g>"   per element the slab's passes made
// and last "end <terminals> <digest of every byte before this line>".
// Digests are MD5 in hexadecimal. A part is written whole or not at all,
// like subres; the end line also tells a complete part from a cut copy.
#pragma once
#include <cstddef>
#include <string>

#include "database/dmincl.h"

extern const char *const SLAB_PART_MAGIC;  // the first line, without its newline

// "subres.slab<index>of<count>".
std::string slabPartName(int index, int count);
// The slab and count of a part's stream name; false for any other name.
bool parseSlabPartName(const std::string &name, int *index, int *count);

// An MD5 digest computed piece by piece.
class digest_t {
public:
    digest_t();
    ~digest_t();
    digest_t(const digest_t &) = delete;
    digest_t &operator=(const digest_t &) = delete;
    void add(const void *data, size_t size);
    void add(const std::string &text) { add(text.data(), text.size()); }
    std::string hex();  // ends the digest

private:
    void *context;
};

// The digest of what the result of a cell is computed from in the project:
// its info3 box, the project's lambda and its contact edges (cont_bln).
// Database errors go to the database error hook.
std::string layoutDigest(DM_PROJECT *project, DM_CELL *key);

// The digest of a file's contents; "" when it cannot be read.
std::string fileDigest(const char *path);
