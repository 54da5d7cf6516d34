// Table files: canonical keys, the search next to the description and in
// the caches, MD5 names, and the refusal of broken blobs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "generic/libs/libstd/libstd.h"
#include "green/libunigreen/blob_environment.h"
#include "support/blob_writer.h"
#include "support/regex_text.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using namespace testtable;

namespace {

// Fixture for tests that put files below dir, the directory of the base fixture.
class Scratch : public ScratchDirTest {
protected:
    // Creates the parent directories on the way, so a name such as "process/t.subs" works at once,
    // and returns the full path for use inside a larger expression. An existing file of that name
    // is replaced.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned. Binary mode keeps line ends as given, which the key tests
        // depend on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

}  // namespace

// RFC 1321, appendix A.5.
TEST(Md5, RfcTestSuite)
{
    // The last two texts, 62 and 80 bytes long, need a second 64-byte block: for 62 bytes, the
    // padding byte and the 8-byte length already bring the total to 71.
    struct Case {
        const char *text, *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) EXPECT_EQ(unigreen_md5_hex(c.text), c.digest) << c.text;
}

TEST_F(Scratch, CanonicalKeys)
{
    // The expected keys drop the name before the outermost brace and the brace pair itself, and
    // reprint numbers with six significant digits, so 0.000001234567 becomes 1.23457e-06. Two
    // descriptions that differ merely in the head name or beyond the sixth digit therefore share a
    // key.
    struct Case {
        const char *text, *key;
    } cases[] = {
        {"environment{layers{(0,10),(5e-06,1)},lower_boundary_condition=1,zq_values{0}}",
         "layers{(0,10),(5e-06,1)},lower_boundary_condition=1,zq_values{0}"},
        // numbers as "%g" prints them
        {"e{a{1.0000001,2.50,0.000001234567}}", "a{1,2.5,1.23457e-06}"},
        // the compiled form: up to its omega entry, without the comma before it
        {"environment{zq_values{0},interpolation_degree=4,omega{1,2}},rest{3}}", "zq_values{0},interpolation_degree=4"},
        // an omega written with a blank before its brace is a name like any other
        {"environment{zq_values{0},omega {1}}", "zq_values{0},omega {1}"},
        // the distances to the layer boundaries do not count
        {"e{zq_values{0,1},zq_distances_to_boundary{0.5,0.25},zp_distances_to_boundary{3},r{1}}",
         "zq_values{0,1},r{1}"},
        // blanks and line ends are part of names
        {"e{a={1}}", "a={1}"},
        {"e{a ={1}}", "a ={1}"},
        {"e{a\n{1}}", "a\n{1}"},
        // a token that is no number repeats the last number; at first 0
        {"e{x{abc,2,def}}", "x{0,2,2}"},
        // "(" keeps the token before it
        {"e{m{tuple_matrix(1,1)}}", "m{(0,1)}"},
        {"no brace at all", ""},
        {"head{}", ""},
    };
    // Every case rewrites the same file "t", and its text is printed on a mismatch because the
    // cases carry no names.
    for (const Case &c : cases) EXPECT_EQ(canonical_key(write("t", c.text)), c.key) << c.text;
    // Different head names, and 1.0000001 against 1: both files reduce to "v{1}".
    EXPECT_EQ(canonical_key(write("a", "x{v{1}}")), canonical_key(write("b", "y{v{1.0000001}}")));
    // Without the explicit failure after the call, a missing file that raised no error would let
    // the test pass.
    try {
        canonical_key(dir + "/missing");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const STDException &e) {
        EXPECT_EQ(e.text(), "error: Unable to open file `" + dir + "/missing'.");
    }
}

namespace {

// A process directory with a description, and the two caches.
class TableSearch : public Scratch {
protected:
    // The compiled text adds just an omega entry, where the key ends, so it has the same key as
    // the description. The other text has a layer at 6e-06 instead of 5e-06 and so a different
    // key: it stands for a table compiled from another description.
    const std::string description = "environment{layers{(0,10),(5e-06,1)},zq_values{0}}";
    const std::string compiled = "environment{layers{(0,10),(5e-06,1)},zq_values{0},omega{1}}";
    const std::string other = "environment{layers{(0,10),(6e-06,1)},zq_values{0},omega{1}}";

    // env is the path of the description, not its text. The two cache paths end in a slash so that
    // a digest and an entry number can be appended directly.
    std::string env, home, root, homeCache, rootCache, digest;

    // Runs before each test and sets both environment variables again, so a test that unsets or
    // redirects one does not affect the tests of this fixture that follow.
    void SetUp() override
    {
        Scratch::SetUp();
        env = write("process/t.subs", description);
        home = dir + "/home";
        root = dir + "/root";
        fs::create_directories(home);
        fs::create_directories(root);
        homeCache = home + "/.morv/cache/process/";
        rootCache = root + "/share/lib/processcache/";
        // Cache files are named by the MD5 of the description's key followed by a counter from 1,
        // so the tests can place entries without knowing the digest beforehand.
        digest = unigreen_md5_hex(canonical_key(env));
        setenv("HOME", home.c_str(), 1);
        setenv("ZURPATH", root.c_str(), 1);
    }

    // Searches for the description's table and returns the path, or an empty string when nothing
    // matches. The blob flag is passed on if the caller asks for it.
    std::string found(bool *blob = nullptr)
    {
        // Starts as true so that the tests expecting false for a compiled text file prove that the
        // search sets the flag itself.
        bool isBlob = true;
        std::string path = locate_table_file(env, isBlob);
        if (blob) *blob = isBlob;
        return path;
    }
};

}  // namespace

// The files pile up during the test, and each new one takes precedence over those already there:
// first the compiled text, then the platform blob, then the blob named with #1. The blobs hold a
// mere "x", so the search has to choose them by name, without loading them.
TEST_F(TableSearch, LocalCompiledFileAndItsBlobs)
{
    bool blob;
    EXPECT_EQ(found(&blob), "");
    write("process/t.subsc", compiled);
    EXPECT_EQ(found(&blob), env + "c");
    EXPECT_FALSE(blob);
    write("process/t.subsc#linux-2.6-i686", "x");
    EXPECT_EQ(found(&blob), env + "c#linux-2.6-i686");
    EXPECT_TRUE(blob);
    write("process/t.subsc#1", "x");
    EXPECT_EQ(found(&blob), env + "c#1");
    EXPECT_TRUE(blob);
}

// The local compiled file has another key, which rules out its blob as well, although the blob's
// own name fits. The search then goes on to the caches, where the entry with the matching key is
// found.
TEST_F(TableSearch, EditedDescriptionIgnoresTheLocalFile)
{
    write("process/t.subsc", other);
    write("process/t.subsc#1", "x");
    EXPECT_EQ(found(), "");
    write("root/share/lib/processcache/" + digest + "1", compiled);
    EXPECT_EQ(found(), rootCache + digest + "1");
}

// The search counts up from 1 in each directory and stops at the first number without a file. With
// home entries 1 and 3, entry 3 is not reached even though it matches, and the search moves on to
// the installation.
TEST_F(TableSearch, CachesInOrderUntilAGap)
{
    // One cache file to create. An entry that does not match still carries the digest in its name
    // but holds the text of the other description, so the search must compare keys and cannot rely
    // on the name.
    struct Entry {
        const char *at;  // "home" or "root"
        int n;
        bool matches;
    };
    struct Case {
        const char *what;
        std::vector<Entry> entries;
        std::string expected;  // "home:n", "root:n" or ""
        bool homeSet = true;
    } cases[] = {
        {"first match in the home cache", {{"home", 1, false}, {"home", 2, true}, {"root", 1, true}}, "home:2"},
        {"the home cache before the installation", {{"home", 1, true}, {"root", 1, true}}, "home:1"},
        {"a gap ends a directory", {{"home", 1, false}, {"home", 3, true}, {"root", 2, true}}, ""},
        {"then the installation", {{"home", 1, false}, {"home", 3, true}, {"root", 1, true}}, "root:1"},
        {"the ninth entry", {{"root", 1, false}, {"root", 2, false}, {"root", 3, false}, {"root", 4, false},
                             {"root", 5, false}, {"root", 6, false}, {"root", 7, false}, {"root", 8, false},
                             {"root", 9, true}}, "root:9"},
        {"HOME unset", {{"home", 1, true}, {"root", 1, true}}, "root:1", false},
    };
    for (const Case &c : cases) {
        // Both caches are emptied first, since entries left from the previous case could fill a
        // gap or supply a match that this case must not have.
        fs::remove_all(home + "/.morv");
        fs::remove_all(root + "/share");
        for (const Entry &e : c.entries)
            write(std::string(e.at) + (e.at[0] == 'h' ? "/.morv/cache/process/" : "/share/lib/processcache/") +
                      digest + std::to_string(e.n),
                  e.matches ? compiled : other);
        // The entries in the home directory stay in place here, so the expected "root:1" shows
        // that they are passed over when HOME is not set.
        if (!c.homeSet) unsetenv("HOME");
        std::string expected;
        // The first letter selects the cache and the text after the five characters of "home:" or
        // "root:" is the number: "home:2" becomes the home cache path, the digest and "2".
        if (!c.expected.empty())
            expected = (c.expected[0] == 'h' ? homeCache : rootCache) + digest + c.expected.substr(5);
        EXPECT_EQ(found(), expected) << c.what;
        // Restored for the next case, which may expect a match in the home cache.
        setenv("HOME", home.c_str(), 1);
    }
}

// Unlike next to the description, a blob with the platform suffix is ignored in a cache: the
// compiled text is still returned, with the flag false, until a blob named with #1 appears.
TEST_F(TableSearch, CacheBlobsAreNamedWithOneOnly)
{
    bool blob;
    write("root/share/lib/processcache/" + digest + "1", compiled);
    write("root/share/lib/processcache/" + digest + "1#linux-2.6-i686", "x");
    EXPECT_EQ(found(&blob), rootCache + digest + "1");
    EXPECT_FALSE(blob);
    write("root/share/lib/processcache/" + digest + "1#1", "x");
    EXPECT_EQ(found(&blob), rootCache + digest + "1#1");
    EXPECT_TRUE(blob);
}

// A match in the home cache is returned while ZURPATH is unset, so the variable cannot be a
// precondition of the whole search. Once the match is removed, the same search has to consult the
// installation and reports what is wrong with the variable.
TEST_F(TableSearch, InstallationRootIsAskedForOnlyWithoutAHomeMatch)
{
    write("home/.morv/cache/process/" + digest + "1", compiled);
    unsetenv("ZURPATH");
    EXPECT_EQ(found(), homeCache + digest + "1");
    fs::remove_all(home + "/.morv");
    struct Case {
        const char *value;
        const char *text;
    } cases[] = {{nullptr, "fatal: Your `ZURPATH' variable is not set properly."},
                 {"/nonexistent/root", "fatal: Your `ZURPATH' variable points to a non-existing directory."}};
    // A null value means unset, which gives a different message from a path that does not exist.
    for (const Case &c : cases) {
        if (c.value)
            setenv("ZURPATH", c.value, 1);
        else
            unsetenv("ZURPATH");
        try {
            found();
            ADD_FAILURE() << "no error";
        } catch (const STDException &e) {
            EXPECT_EQ(e.text(), c.text);
        }
    }
}

namespace {

// A valid table cut to 8 distances. Both vectors have to shrink together: the loader requires one
// value per pair of heights and distance, here 1 x 1 x 8, and would otherwise refuse the table
// before the damage under test is reached.
Table smallTable()
{
    TwoLayers s{10, 1, 5e-6};
    Table t = s.table(2);
    t.r_values.resize(8);
    t.interpolation_table.resize(8);
    return t;
}

// Copies the four bytes instead of casting the pointer, as offsets in a blob need not be aligned.
// The caller must keep at + 4 within the vector, which is not checked here.
uint32_t word(const std::vector<unsigned char> &b, size_t at)
{
    uint32_t w;
    memcpy(&w, &b[at], 4);
    return w;
}
void setWord(std::vector<unsigned char> &b, size_t at, uint32_t w) { memcpy(&b[at], &w, 4); }
// The offset of directory entry e.
uint32_t entryAt(const std::vector<unsigned char> &b, int e) { return word(b, word(b, 12) + 4 + 4 * e); }
// Bytes 12 to 15 hold the offset of the directory, which starts with its entry count. Entry e
// therefore follows 4 + 4 * e bytes into it: entry 2 lies 12 bytes after the directory's start.
void setEntry(std::vector<unsigned char> &b, int e, uint32_t at) { setWord(b, word(b, 12) + 4 + 4 * e, at); }

// Writes the 10 bytes that carry an 80-bit extended value. Reals lie 12 bytes apart in the blob,
// and the two filling bytes keep what they held.
void setReal(std::vector<unsigned char> &b, size_t at, long double v) { memcpy(&b[at], &v, 10); }
// The offset of the first record of the first cell of matrix entry e.
size_t firstRecord(const std::vector<unsigned char> &b, int e) { return word(b, entryAt(b, e) + 12) + 4; }

// Nothing catches the error, as in a run.
void loadUncaught(const std::string &path) noexcept { delete load_table(path, true); }

}  // namespace

// Each broken blob ends the run with its message and status 1.
TEST_F(Scratch, BrokenBlobsAreRefused)
{
    // Built once and left unchanged; each case damages its own copy, so its message can come from
    // that one edit alone.
    const std::vector<unsigned char> good = blob(smallTable());
    using Edit = std::function<void(std::vector<unsigned char> &)>;
    // The header is 16 bytes: magic, configuration, version and directory offset, hence the cuts
    // at 11 and 14 bytes. Some values probe the size arithmetic: a count of 0x40000000 times a
    // record length divisible by four is a multiple of 2^32, which 32-bit arithmetic would turn
    // into 0 and accept. Within an image the weight is at 0, the offset at 12 and the height
    // factors at 24 and 28; a term has its coefficient at 0 and its exponent at 12.
    struct Case {
        const char *what;
        Edit edit;
        std::string message;  // after "error: File `<path>' "
    } cases[] = {
        {"empty", [](auto &b) { b.clear(); }, "has an incomplete header."},
        {"eleven bytes", [](auto &b) { b.resize(11); }, "has an incomplete header."},
        {"no directory offset", [](auto &b) { b.resize(14); }, "has an incomplete header."},
        {"foreign magic", [](auto &b) { b[0] ^= 1; }, "was generated for a different architecture."},
        {"other version", [](auto &b) { setWord(b, 8, 2); }, "was generated for a different architecture."},
        {"directory beyond the end", [](auto &b) { setWord(b, 12, (uint32_t)b.size()); },
         "has an entry directory outside the file."},
        {"directory cut short", [](auto &b) { b.resize(b.size() - 4); }, "has an entry directory outside the file."},
        {"seventeen entries", [](auto &b) { setWord(b, word(b, 12), 17); },
         "has an entry directory of 17 entries instead of 18."},
        {"entry beyond the end", [](auto &b) { setEntry(b, UNIGREEN_R_VALUES, 0xfffffff0u); },
         "has the entry `r_values' outside the file."},
        {"count beyond the end", [](auto &b) { setWord(b, entryAt(b, UNIGREEN_DETERMINANT), 0x40000000u); },
         "has the entry `determinant' outside the file."},
        {"bool beyond the end", [](auto &b) { setEntry(b, UNIGREEN_Z_COORDINATE_INVERSE, (uint32_t)b.size()); },
         "has the entry `z_coordinate_inverse' outside the file."},
        {"cell beyond the end",
         [](auto &b) { setWord(b, entryAt(b, UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_LOW) + 12, 0x7ffffff0u); },
         "has a cell of the entry `preprocessed_annealing_matrix_low' outside the file."},
        {"more cells than offsets",
         [](auto &b) { setWord(b, entryAt(b, UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_HIGH), 2); },
         "has the entry `preprocessed_fast_hankel_matrix_high' with 1 cell offsets for 2 x 1 cells."},
        {"switching distances of another grid", [](auto &b) { setWord(b, entryAt(b, UNIGREEN_R_SWITCH), 0); },
         "has 0 values in the entry `r_switch' for 1 x 1 heights."},
        {"a table of another grid", [](auto &b) { setWord(b, entryAt(b, UNIGREEN_R_VALUES), 7); },
         "has 8 values in the entry `interpolation_table' for 1 x 1 heights and 7 distances."},
        {"degree beyond the windows", [](auto &b) { setWord(b, entryAt(b, UNIGREEN_INTERPOLATION_DEGREE), 33); },
         "has an interpolation degree of 33; at most 32 is supported."},
        // Images and terms the lookups cannot use: a factor they would
        // negate past the integer range, and values no distance has.
        {"the most negative factor",
         [](auto &b) { setWord(b, firstRecord(b, UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_LOW) + 24, 0x80000000u); },
         "has an image with the height factor -2147483648 (factors are -1, 0 or 1) in the entry "
         "`preprocessed_annealing_matrix_low'."},
        {"a factor of 2",
         [](auto &b) { setWord(b, firstRecord(b, UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_HIGH) + 28, 2); },
         "has an image with the height factor 2 (factors are -1, 0 or 1) in the entry "
         "`preprocessed_fast_hankel_matrix_high'."},
        {"an infinite weight",
         [](auto &b) { setReal(b, firstRecord(b, UNIGREEN_PREPROCESSED_ANNEALING_MATRIX_HIGH), INFINITY); },
         "has an image whose weight inf is not a finite number in the entry `preprocessed_annealing_matrix_high'."},
        {"an offset beyond a kilometre",
         [](auto &b) { setReal(b, firstRecord(b, UNIGREEN_PREPROCESSED_FAST_HANKEL_MATRIX_LOW) + 12, -2e6L); },
         "has an image with the offset -2e+06 (at most 1e+06 m either way) in the entry "
         "`preprocessed_fast_hankel_matrix_low'."},
        {"an exponent that is no number",
         [](auto &b) { setReal(b, entryAt(b, UNIGREEN_DETERMINANT) + 4 + 12, INFINITY); },
         "has a term with the exponent inf (at most 1e+06 m either way) in the entry `determinant'."},
        {"an infinite coefficient", [](auto &b) { setReal(b, firstRecord(b, UNIGREEN_ADJOINT), -INFINITY); },
         "has a term whose coefficient -inf is not a finite number in the entry `adjoint'."},
        // Grids that interpolation windows cannot use: two equal points, a
        // point that is no number.
        {"a distance repeated",
         [](auto &b) {
             // The values start after the 4-byte count, so this copies the first distance over the
             // second. Two equal points would make an interpolation divide by zero.
             const size_t first = entryAt(b, UNIGREEN_R_VALUES) + 4;
             memcpy(&b[first + 12], &b[first], 10);
         },
         "has the entry `r_values' with values that are not finite and strictly ascending."},
        {"a height that is no number", [](auto &b) { setReal(b, entryAt(b, UNIGREEN_ZQ_VALUES) + 4, NAN); },
         "has the entry `zq_values' with values that are not finite and strictly ascending."},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> bytes = good;
        c.edit(bytes);
        const std::string path = dir + "/t.subsc#1";
        writeFile(path, bytes);
        // The load runs in a child process, as it is meant to end the run. The noexcept loader
        // keeps the exception from reaching the test framework, and a blob that is wrongly
        // accepted gets to exit(0), which fails the expected status of 1.
        EXPECT_EXIT(
            {
                std_library_init();
                loadUncaught(path);
                exit(0);
            },
            testing::ExitedWithCode(1), exactly("error: File `" + path + "' " + c.message + "\n"))
            << c.what;
    }
}

// Files that cannot be read, and files that are no regular files (a FIFO
// without a writer, a link to an endless device), which are refused at
// once instead of holding the reader forever.
TEST_F(Scratch, UnreadableTableFiles)
{
    fs::create_directories(dir + "/directory");
    // Stops the test if the FIFO cannot be made, since the cases below would then report a missing
    // file rather than an irregular one.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir + "/zero");
    const std::string large = dir + "/large";
    std::ofstream(large).close();
    // Extends the empty file to one byte above the limit without writing any data; on file systems
    // with sparse files this takes hardly any space. The size alone has to lead to the refusal.
    fs::resize_file(large, UNIGREEN_MAX_BLOB_BYTES + 1);
    auto notRegular = [&](const char *name) {
        return "error: File `" + dir + "/" + name + "' is not a regular file.";
    };
    // The flag selects the blob reader or the text reader. They word a missing file differently,
    // one failing at stat and the other at open, but refuse a FIFO and a device with the same
    // text. The last case is a readable text file whose content is at fault, so its message names
    // the line.
    struct Case {
        std::string path;
        bool blob;
        std::string text;
    } cases[] = {
        {dir + "/missing", true, "error: Unable to stat file `" + dir + "/missing'."},
        {dir + "/directory", true, "error: Unable to open file `" + dir + "/directory'."},
        {dir + "/fifo", true, notRegular("fifo")},
        {dir + "/zero", true, notRegular("zero")},
        {large, true, "error: File `" + large + "' has 1073741825 bytes; a table may have at most 1073741824."},
        {dir + "/missing", false, "error: Unable to open file `" + dir + "/missing'."},
        {dir + "/directory", false, "error: Unable to open file `" + dir + "/directory'."},
        {dir + "/fifo", false, notRegular("fifo")},
        {dir + "/zero", false, notRegular("zero")},
        {write("t.subsc", "environment{}"), false, "error: " + dir + "/t.subsc:line 1: Expected `layers'."},
    };
    // These errors are caught in the test process itself, so a reader that blocked on the FIFO or
    // the endless device would hang the test here.
    for (const Case &c : cases) {
        try {
            load_table(c.path, c.blob);
            ADD_FAILURE() << c.path << " was loaded";
        } catch (const STDException &e) {
            EXPECT_EQ(e.text(), c.text);
        }
    }
    // The search reads the key of every candidate, the description's too.
    for (const char *name : {"fifo", "zero"}) {
        // The key reader opens files on its own path, apart from the loader, and so needs the same
        // refusal of irregular files.
        try {
            canonical_key(dir + "/" + name);
            ADD_FAILURE() << name << " has a key";
        } catch (const STDException &e) {
            EXPECT_EQ(e.text(), notRegular(name));
        }
    }
}

// A blob read back: the configuration hash is not compared, and the
// value after the bool is found although its recorded offset is not aligned.
TEST_F(Scratch, BlobIsReadInPlace)
{
    Table t = smallTable();
    t.z_coordinate_shift = 2.5e-6L;
    std::vector<unsigned char> bytes = blob(t);
    // Overwrites the configuration word, which the reader must hand on as found rather than refuse
    // as it does a wrong magic or version.
    setWord(bytes, 4, 12345);
    // Makes sure that the blob really contains the unaligned case; with an aligned offset the
    // check of the shift below would prove nothing about it.
    ASSERT_NE(entryAt(bytes, UNIGREEN_Z_COORDINATE_SHIFT) % 4, 0u);
    writeFile(dir + "/b", bytes);
    std::unique_ptr<UNIGREENBlobEnvironment> env(load_table(dir + "/b", true));
    EXPECT_EQ(env->interpolation_degree(), 4u);
    EXPECT_TRUE(env->z_coordinate_inverse());
    // Exact equality is right here: the value is stored with all its 80 bits and is not computed
    // again.
    EXPECT_EQ(env->z_coordinate_shift(), 2.5e-6L);
    // Index 7 is the last of the 8 distances, so this reads the far end of the table.
    EXPECT_EQ(env->table_value(0, 0, 7), t.interpolation_table[7]);
    // The plain file reader must return the bytes unaltered, including the changed configuration
    // word, which it also reports as a separate field.
    UNIGREENBlob read = read_blob_file(dir + "/b");
    EXPECT_EQ(read.bytes, bytes);
    EXPECT_EQ(read.configuration, 12345u);
}
