// mktable as a command: how stacks map onto the table it writes, its
// refusals of bad technology files and options (message, status 1, no
// table), and the files and report of a good run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "e2e/cell_fixture.h"
#include "green/libunigreen/unigreen.h"
#include "mktable/writer.h"
#include "tools/table_fixture.h"

namespace {

namespace fs = std::filesystem;

// Closes the `layers{` list; the digit each expectation appends is 1 for a stack that ends in a
// substrate layer and 0 for one that ends in a metalization.
const std::string TAIL = "},lower_boundary_condition=";

// `description` is the complete expected text, newline included. Of the settings, `ratio` acts
// through `mapStack`, while tolerance and degree show up only in the tail that `descriptionText`
// writes.
struct MappingCase {
    const char *name;
    std::vector<Layer> layers;
    TableSettings settings;
    std::string description;
};

// Calls the mapping in-process, with no technology file and no compilation, so a mismatch here
// lies in `mapStack` or `descriptionText` and not in parsing.
TEST(MktableStack, DescriptionsOfStacks)
{
    // The tolerance is written as its decimal exponent: 1e-5 becomes annealing_max_error=-5, where
    // the default settings give -4.
    TableSettings fine;
    fine.tolerance = 1e-5;
    fine.degree = 3;
    // An infinite ratio makes the layer above the surface a perfect insulator: 10 / infinity = 0,
    // hence `(300e-06,0)` below. The default settings give 0.1 over a top layer of 10, a ratio of
    // 100.
    TableSettings insulated;
    insulated.ratio = INFINITY;
    // The two tails differ only in z_coordinate_inverse: 1 where positions are depths below the
    // surface, 0 where they are heights above the backside.
    const std::string plain = ",z_coordinate_inverse=1,z_coordinate_shift=0,interpolation_degree=4,annealing_max_error=-4";
    const std::string grounded = ",z_coordinate_inverse=0,z_coordinate_shift=0,interpolation_degree=4,annealing_max_error=-4";
    // Worked example for the four-layer metalization case: the backside at -50 becomes height 0,
    // so c starts at 0, b at 50 - 6 = 44, a at 50 - 2 = 48, and the surface lies at 50 um. The
    // contacts sit on that surface, so zq and zp are 50e-06 there, but 0 in the stacks measured by
    // depth. The metalization itself gets no entry; the boundary condition 0 stands for it.
    const std::vector<MappingCase> cases = {
        {"one layer: two equal layers 1 um apart", {{"substrate", 10, 0}}, {},
         "environment{layers{(0,10),(1e-06,10)" + TAIL + "1" + plain + ",zq_values{0},zp_values{0}}\n"},
        {"layers by depth", {{"a", 10, 0}, {"b", 1000, -3}, {"c", 0.5, -5.25}}, {},
         "environment{layers{(0,10),(3e-06,1000),(5.25e-06,0.5)" + TAIL + "1" + plain + ",zq_values{0},zp_values{0}}\n"},
        {"tolerance and degree",
         {{"a", 10, 0}, {"b", 1, -5}},
         fine,
         "environment{layers{(0,10),(5e-06,1)" + TAIL +
             "1,z_coordinate_inverse=1,z_coordinate_shift=0,interpolation_degree=3,annealing_max_error=-5,zq_values{0},"
             "zp_values{0}}\n"},
        {"metalization: heights from the backside, upside down",
         {{"a", 10, 0}, {"b", 0.1, -2}, {"c", 100, -6}, {"metalization", 1e7, -50}},
         {},
         "environment{layers{(0,100),(44e-06,0.1),(48e-06,10),(50e-06,0.1)" + TAIL + "0" + grounded +
             ",zq_values{50e-06},zp_values{50e-06}}\n"},
        {"metalization with an insulating surface",
         {{"a", 10, 0}, {"metalization", 1e7, -300}},
         insulated,
         "environment{layers{(0,10),(300e-06,0)" + TAIL + "0" + grounded + ",zq_values{300e-06},zp_values{300e-06}}\n"},
    };
    for (const MappingCase &c : cases) {
        std::vector<Sublayer> records = sublayerRecords(c.layers);
        CompiledTable table;
        table.settings = c.settings;
        std::string error;
        // Fatal on failure, because the description below is made from the stack this call fills
        // in.
        ASSERT_TRUE(mapStack(records.data(), (int)records.size(), c.settings.ratio, table.stack, error)) << c.name;
        EXPECT_EQ(descriptionText(table), c.description) << c.name;
    }
}

// GoogleTest builds a new object for each TEST_F, so each test starts with its own `CellFixture`;
// within one test, successive runs share the process folder.
class MktableCommand : public testing::Test {
protected:
    CellFixture fixture;

    std::string techfile() const { return fixture.processDir() + "/quarn.def.t"; }

    // `args` is taken by value: the program path goes in front of the copy and the caller's list
    // stays as it was.
    RunResult mktable(std::vector<std::string> args)
    {
        args.insert(args.begin(), MKTABLE_BIN);
        return runProgram(args, fixture.env());
    }

    // Files in the process folder besides the technology and parameter files.
    std::vector<std::string> tableFiles() const
    {
        // Lists whatever else is there, so a leftover lock file or partial table shows up too.
        // Directory order is unspecified; callers expecting several names sort first.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(fixture.processDir())) {
            std::string name = entry.path().filename();
            if (name != "quarn.def.t" && name != "quarn.def.p") names.push_back(name);
        }
        return names;
    }
};

// `message` leaves out the final newline as well; the test adds both ends and compares the whole
// of stderr.
struct RefusalCase {
    const char *name;
    std::vector<SublayerSpec> layers;
    std::string message;  // after "mktable: error: "
};

TEST_F(MktableCommand, BadStacksAreRefusedWithoutATable)
{
    // Prefix of the messages that concern a particular technology file; the complaint about no
    // sublayers comes without it.
    const std::string file = techfile() + ": ";
    // Tops must fall strictly, so an equal top (-5 after -5) is refused like a rising one. A top
    // that does fall must also clear the minimum thickness: -5.0001 under -5 leaves 0.0001 um,
    // below the 0.001 um limit. The last case has a valid geometry and fails on the computed
    // values instead; its message includes their exact count, so a change in how many values the
    // table holds can change this expectation.
    const std::vector<RefusalCase> cases = {
        {"no sublayers", {}, "no sublayers found in technology data!"},
        {"depth not increasing", {{"a", 10, 0}, {"b", 1, -5}, {"c", 2, -5}},
         file + "sublayer 3 'c': top -5 must be below the top -5 of the layer above"},
        {"depth decreasing", {{"a", 10, 0}, {"b", 1, -5}, {"c", 2, -4}},
         file + "sublayer 3 'c': top -4 must be below the top -5 of the layer above"},
        {"zero conductivity", {{"a", 10, 0}, {"b", 0, -5}},
         file + "sublayer 2 'b': conductivity must be a finite number > 0 (it is 0)"},
        {"negative conductivity", {{"a", -1, 0}},
         file + "sublayer 1 'a': conductivity must be a finite number > 0 (it is -1)"},
        {"first top below the surface", {{"a", 10, -1}},
         file + "sublayer 1 'a': the top of the first layer must be 0 (it is -1)"},
        {"metalization not last", {{"a", 10, 0}, {"metalization", 1e7, -5}, {"b", 1, -10}},
         file + "sublayer 2 'metalization': a metalization must be the last layer"},
        {"metalization alone", {{"metalization", 1e7, 0}}, file + "no substrate layer above the metalization"},
        {"too many layers",
         {{"a", 1, 0}, {"b", 2, -1}, {"c", 1, -2}, {"d", 2, -3}, {"e", 1, -4}, {"f", 2, -5}, {"g", 1, -6},
          {"h", 2, -7}, {"i", 1, -8}, {"j", 2, -9}, {"k", 1, -10}, {"l", 2, -11}},
         file + "12 substrate layers; at most 11 are supported"},
        // Layers thinner than a nanometre or deeper than a metre: the fit
        // of the images would run without bound (minutes and gigabytes).
        {"a layer of 1e-300 um", {{"a", 10, 0}, {"b", 1, -1e-300}, {"c", 100, -5}},
         file + "sublayer 2 'b': top -1e-300 lies less than 0.001 um below the top 0 of the layer above"},
        {"a layer of 1e-30 um", {{"a", 10, 0}, {"b", 1, -1e-30}, {"c", 100, -5}},
         file + "sublayer 2 'b': top -1e-30 lies less than 0.001 um below the top 0 of the layer above"},
        {"a layer of 1e-4 um", {{"a", 10, 0}, {"b", 1, -5}, {"c", 100, -5.0001}},
         file + "sublayer 3 'c': top -5.0001 lies less than 0.001 um below the top -5 of the layer above"},
        {"a metalization 1e-200 um under a layer", {{"a", 10, 0}, {"metalization", 1, -1e-200}},
         file + "sublayer 2 'metalization': top -1e-200 lies less than 0.001 um below the top 0 of the layer above"},
        {"a stack deeper than a metre", {{"a", 10, 0}, {"b", 1, -2e6}},
         file + "sublayer 2 'b': top -2e+06 lies deeper than 1e+06 um"},
        // Conductivities whose images overflow: no table with values that
        // are no numbers.
        {"conductivities of 1e300 and 1e-300", {{"a", 1e300, 0}, {"b", 1e-300, -5}},
         file + "the compiled table would hold 392 values that are not finite numbers (the first in "
                "`preprocessed_annealing_matrix_low'): the conductivities lie too far apart"},
    };
    // All cases run in one folder without cleanup, so a table left by one case also fails those
    // after it. The checks are non-fatal so that every stack is tried.
    for (const RefusalCase &c : cases) {
        fixture.setSublayers(c.layers);
        RunResult result = mktable({techfile()});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, "mktable: error: " + c.message + "\n") << c.name;
        // The report goes to stdout, so a refused run must not have begun it.
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_TRUE(tableFiles().empty()) << c.name;
    }
}

TEST_F(MktableCommand, BadOptionsAreRefused)
{
    // Option errors start with plain "mktable: " and are followed by this usage line, unlike
    // technology errors, which start with "mktable: error: " and stand alone.
    const std::string usage =
        "Usage: mktable [-o FILE] [-r RATIO] [-t TOL] [-d DEGREE] [-n POINTS_PER_DECADE] [-b] techfile\n";
    // The values cover numbers outside the accepted range (-d 1, -r 0, -t 1), a fraction where an
    // integer is needed (-d 4.5) and text that is no number (-n ten).
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-d", "1", techfile()}, "bad value '1' of -d"},
        {{"-d", "4.5", techfile()}, "bad value '4.5' of -d"},
        {{"-r", "0", techfile()}, "bad value '0' of -r"},
        {{"-t", "1", techfile()}, "bad value '1' of -t"},
        {{"-n", "ten", techfile()}, "bad value 'ten' of -n"},
        {{"-x", techfile()}, "bad option -x"},
        {{}, "give one technology file"},
    };
    for (const auto &c : cases) {
        RunResult result = mktable(c.first);
        EXPECT_EQ(result.status, 1) << c.second;
        EXPECT_EQ(result.err, "mktable: " + c.second + "\n" + usage);
        EXPECT_TRUE(tableFiles().empty()) << c.second;
    }
    // For an unreadable path only the file name in the message is checked, not the wording around
    // it.
    RunResult missing = mktable({fixture.processDir() + "/none.t"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.t"), std::string::npos) << missing.err;
    EXPECT_TRUE(tableFiles().empty());
}

TEST_F(MktableCommand, WritesTheDescriptionThenTheTableAndReports)
{
    fixture.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    RunResult result = mktable({techfile()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string description = readFile(techfile() + ".subs");
    // Drops the closing "}\n". The compiled file repeats the description up to that point and
    // carries on inside the same braces, so its next seven characters are ",omega{".
    std::string input = description.substr(0, description.size() - 2);
    EXPECT_EQ(description,
              "environment{layers{(0,10),(5e-06,1)" + TAIL +
                  "1,z_coordinate_inverse=1,z_coordinate_shift=0,interpolation_degree=4,annealing_max_error=-4,"
                  "zq_values{0},zp_values{0}}\n");
    std::string compiled = readFile(techfile() + ".subsc");
    EXPECT_EQ(compiled.substr(0, input.size() + 7), input + ",omega{");
    EXPECT_EQ(compiled.substr(compiled.size() - 2), "}\n");
    std::vector<std::string> files = tableFiles();
    std::sort(files.begin(), files.end());
    // Exactly these two: no blob without -b, and no lock file left behind.
    EXPECT_EQ(files, (std::vector<std::string>{"quarn.def.t.subs", "quarn.def.t.subsc"}));
    EXPECT_NE(result.out.find("layers: 2 under an insulating surface\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("r_switch: 1 m\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("images per cell: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("estimated interpolation error: "), std::string::npos) << result.out;

    // With -o the table goes to the given path and must equal the first one byte for byte, so
    // compiling the same stack twice has to give identical text.
    std::string elsewhere = fixture.root + "/table.subsc";
    ASSERT_EQ(mktable({"-o", elsewhere, techfile()}).status, 0);
    EXPECT_EQ(readFile(elsewhere), compiled);
}

// wendlok finds the compiled text (its key is the description's), the blob
// once -b wrote it, and the text again once a run without -b replaced it.
TEST_F(MktableCommand, TheProgramFindsWhatItWrote)
{
    fixture.setSublayers({{"a", 10, 0}, {"b", 1000, -3}, {"c", 5, -5}});
    const std::string description = techfile() + ".subs", compiled = techfile() + ".subsc";
    // The order matters: the third run starts with the blob of the second in place, and the text
    // must be found again despite it.
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{techfile()}, compiled}, {{"-b", techfile()}, compiled + "#1"}, {{techfile()}, compiled}};
    for (const auto &run : runs) {
        ASSERT_EQ(mktable(run.first).status, 0);
        // The key is the same whether computed from the description or from the compiled file,
        // which is what lets a lookup by description accept the table.
        EXPECT_EQ(canonical_key(description), canonical_key(compiled));
        bool isBlob = false;
        EXPECT_EQ(locate_table_file(description, isBlob), run.second);
        EXPECT_EQ(isBlob, run.second != compiled);
    }
}

}  // namespace

namespace {

// The pid of a process waiting for a lock, as /proc/locks lists waiters
// ("<n>: -> FLOCK ... <pid> ...").
bool waitsForALock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, access;
        pid_t waiter = 0;
        // The arrow test is needed for the pid to be right. In a holder's line, which has no
        // arrow, the words shift by one and `waiter` would read the start of the device field:
        // "08:01:..." gives 8.
        if (words >> number >> arrow >> kind >> advisory >> access >> waiter && arrow == "->" && waiter == pid)
            return true;
    }
    return false;
}

}  // namespace

// Two runs on one technology file write their tables one after the other:
// a run waits for the lock beside the technology file before it writes
// anything, and removes the lock file when its tables are complete.
TEST_F(MktableCommand, RunsOnOneTechnologyFileWriteOneAfterTheOther)
{
    fixture.setSublayers({{"top", 10, 0}, {"bulk", 1, -5}});
    const std::string lockPath = techfile() + ".subs.lock";
    // O_CLOEXEC is essential: a flock belongs to the open file description, so a child that
    // inherited this descriptor would keep the lock alive after `close(held)` and wait for itself.
    int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    // Named strings, because `argv` keeps pointers into them that must stay valid until the spawn.
    const std::string degree = "3", file = techfile();
    char *const argv[] = {const_cast<char *>(MKTABLE_BIN), const_cast<char *>("-b"), const_cast<char *>("-d"),
                          const_cast<char *>(degree.c_str()), const_cast<char *>(file.c_str()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child;
    // Spawned directly because the test needs the pid while the run is still blocked. posix_spawn
    // returns an error number, 0 on success, and does not report through errno.
    ASSERT_EQ(posix_spawn(&child, MKTABLE_BIN, &quiet, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    // Until it waits for the lock (bounded: a run that never waits fails here).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waiting = false, ended = false;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs. Once it returns the pid the child is
    // reaped and `status` is final, which `ended` records for the wait further down.
    while (!waiting && !ended && std::chrono::steady_clock::now() < give_up) {
        waiting = waitsForALock(child);
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    EXPECT_TRUE(waiting) << (ended ? "mktable ended without waiting for the lock" : "mktable never waited");
    std::vector<std::string> written = tableFiles();
    // The lock file is the one this test created; any other name means the run wrote before it
    // held the lock.
    EXPECT_EQ(written, std::vector<std::string>{"quarn.def.t.subs.lock"}) << "written while another run held the lock";

    // Closing the only descriptor releases the lock and lets the child go on.
    close(held);
    // Skipped if the loop has already reaped the child, since a second waitpid would fail with
    // ECHILD; `status` then holds the loop's result.
    if (!ended) ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    written = tableFiles();
    std::sort(written.begin(), written.end());
    // The blob "#1" is there because of -b, and the lock file is gone although this test, not the
    // run, created it.
    EXPECT_EQ(written, (std::vector<std::string>{"quarn.def.t.subs", "quarn.def.t.subsc", "quarn.def.t.subsc#1"}));
}
