// Hostile input through the real wendlok binary on a copy of the example
// project whose cell already holds a result: every bad setting, file,
// record and cell box ends the run with a message that names what is
// wrong (status 1), and the previous result is left as it was, with no
// temporary file beside it. Nothing is written through a symbolic link,
// not even one planted under a scratch file's name during the run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/example_copy.h"
#include "e2e/runner.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

const std::string zurpath = std::string(EXAMPLES_DIR) + "/zurpath";
const std::string usage =
    "Usage: wendlok [-e def | -E file] [-p def | -P file] [-S param=value] [-Uhiv] cell\n";
const std::string previous = "c 1 1 xl 0 yb 0 g 1.000000e-05\nnr_neigh 0\n";

void writeText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// Packs integer fields as design records store them: base-13 digits, least
// significant first; a field after the first is led by 14, a negative one
// by 13; 15 ends the record; two codes to a byte, the high half first.
std::string packRecord(const std::vector<long long> &fields)
{
    std::vector<int> codes;
    for (size_t i = 0; i < fields.size(); i++) {
        long long v = fields[i];
        if (v < 0)
            codes.push_back(13);
        else if (i > 0)
            codes.push_back(14);
        unsigned long long m = v < 0 ? -(unsigned long long)v : (unsigned long long)v;
        do {
            codes.push_back((int)(m % 13));
            m /= 13;
        } while (m > 0);
    }
    codes.push_back(15);
    if (codes.size() % 2) codes.push_back(0);
    std::string bytes;
    for (size_t i = 0; i < codes.size(); i += 2) bytes += (char)(codes[i] << 4 | codes[i + 1]);
    return bytes;
}

// A technology file with one colour word, one mask and `count` sublayers
// announced (the lines of only the first are there).
std::string technology(long long count)
{
    return "# 2 4\n0\n1\n1\ncsub 1 contact\n1 end of masks\nr\nr\nr\n0\n1\ns\n1\ns\n1\ns\n0\n0\n0 0\n0 0\n0\n" +
           std::to_string(count) + "\nsubstrate 10 0\n";
}

struct Hostile : testing::Test {
    std::string dir;   // the project: a copy of the example one
    std::string cell;  // its cell demo

    void SetUp() override
    {
        char name[] = "/tmp/wendlok_hostileXXXXXX";
        dir = fs::canonical(mkdtemp(name)).string();
        reset();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A fresh copy of the example project whose cell holds `previous`.
    void reset()
    {
        for (const auto &entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        copyExampleProject(dir);
        cell = dir + "/layout/demo";
        writeText(cell + "/subres", previous);
    }

    RunResult run(std::vector<std::string> args, RunOptions options = {}, std::vector<std::string> wrapper = {})
    {
        args.insert(args.begin(), WENDLOK_BIN);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        options.cwd = dir;
        options.setEnv.insert(options.setEnv.begin(), {"ZURPATH=" + zurpath, "QUARN_TMPDIR=" + dir});
        return runProgram(args, options);
    }

    std::vector<std::string> cellFiles() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(cell)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The info file with its info3 record replaced.
    void writeInfo3(const std::vector<long long> &fields)
    {
        std::string info = readFile(cell + "/info");
        writeText(cell + "/info", info.substr(0, 195) + packRecord(fields));
    }
};

const std::vector<std::string> untouched = {"cont_bln", "info", "subres"};

struct Refusal {
    const char *name;
    std::vector<std::string> args;
    std::function<void(Hostile &)> prepare;
    std::string err;
};

TEST_F(Hostile, BadInputIsRefusedAndThePreviousResultStays)
{
    auto nan = [](const char *setting) {
        return Refusal{setting, {"-S", std::string(setting) + "=nan"}, nullptr,
                       std::string("error for parameter '") + setting + "': 'nan' is not a number\n"};
    };
    const std::string tooLong(41, 'n');
    std::vector<std::string> tooMany;
    for (int i = 0; i <= 250; i++) tooMany.insert(tooMany.end(), {"-S", "x" + std::to_string(i) + "=1"});
    const Refusal cases[] = {
        {"negative green_eps", {"-S", "sub3d.green_eps=-1"}, nullptr,
         "error for parameter 'sub3d.green_eps': value >= 0 needed\n"},
        {"negative col_rel_eps", {"-S", "sub3d.be_mode=0g", "-S", "sub3d.col_rel_eps=-0.5"}, nullptr,
         "error for parameter 'sub3d.col_rel_eps': value >= 0 needed\n"},
        nan("sub3d.green_eps"),
        nan("sub3d.max_be_area"),
        nan("sub3d.edge_be_ratio"),
        nan("sub3d.edge_be_split"),
        nan("sub3d.edge_be_split_lw"),
        nan("sub3d.saw_dist"),
        nan("sub3d.edge_dist"),
        nan("sub3d.mp_min_dist"),
        nan("sub3d.point_green"),
        {"col_rel_eps NaN", {"-S", "sub3d.be_mode=0g", "-S", "sub3d.col_rel_eps=NaN"}, nullptr,
         "error for parameter 'sub3d.col_rel_eps': 'NaN' is not a number\n"},
        {"be_window NaN", {"-S", "sub3d.be_window=nan 20"}, nullptr,
         "error for parameter 'sub3d.be_window': 'nan 20' is not a number\nwendlok: Can't continue, stop\n"},
        {"-S name too long", {"-S", tooLong + "=1"}, nullptr,
         "error for parameter 'nnnnnnnnnnnnnnnnnnnn*': too long parameter\n" + usage},
        {"-S value too long", {"-S", "x=" + std::string(81, 'v')}, nullptr,
         "error for parameter 'x': too long value\n" + usage},
        {"251 -S settings", tooMany, nullptr, "error for parameter 'x250': too many parameters\n" + usage},
        {"parameter file that never ends", {"-P", "/dev/zero"}, nullptr,
         "wendlok: Can't open \"/dev/zero\" with mode \"r\" (not a regular file)\n"},
        {"technology file that never ends", {"-E", "/dev/zero"}, nullptr,
         "wendlok: Can't open \"/dev/zero\" with mode \"r\" (not a regular file)\n"},
        {"two thousand million sublayers", {"-E", "big.t"},
         [](Hostile &h) { writeText(h.dir + "/big.t", technology(2000000000)); },
         "wendlok: technology file gives 2000000000 sublayers; at most 100 are supported\n"},
        {"101 sublayers", {"-E", "big.t"}, [](Hostile &h) { writeText(h.dir + "/big.t", technology(101)); },
         "wendlok: technology file gives 101 sublayers; at most 100 are supported\n"},
        {"contact edges that never end", {},
         [](Hostile &h) {
             fs::remove(h.cell + "/cont_bln");
             fs::create_symlink("/dev/zero", h.cell + "/cont_bln");
         },
         "dmOpenStream: layout/demo/cont_bln: cannot open file: cont_bln is not a regular file\n"},
        {"info cut inside its record", {},
         [](Hostile &h) {
             std::string info = readFile(h.cell + "/info");
             writeText(h.cell + "/info", info.substr(0, 197));
         },
         "layout/demo/info3: _dmUnpack: premature End Of File: dmGetDesignData read error\n"},
        {"cont_bln cut inside a record", {},
         [](Hostile &h) {
             std::string edges = readFile(h.cell + "/cont_bln");
             writeText(h.cell + "/cont_bln", edges.substr(0, 13));
         },
         "layout/demo/cont_bln: _dmUnpack: premature End Of File: dmGetDesignData read error\n"},
        {"cell height beyond 32 bits", {}, [](Hostile &h) { h.writeInfo3({-4, 22, -4, 4294967396LL, 1}); },
         "layout/demo/info3: _dmUnpack: number out of range: dmGetDesignData read error\n"},
        {"edge x beyond 32 bits", {},
         [](Hostile &h) { writeText(h.cell + "/cont_bln", packRecord({4294967296LL, 4294967300LL, 0, 0, 1})); },
         "layout/demo/cont_bln: _dmUnpack: number out of range: dmGetDesignData read error\n"},
        {"inverted cell box", {}, [](Hostile &h) { h.writeInfo3({-4, 22, 20, -4, 1}); },
         "wendlok: cell 'demo': the cell box (-4,20)-(22,-4) of its info3 record is inverted\n"},
        {"cell box beyond the coordinates once scaled", {}, [](Hostile &h) { h.writeInfo3({-600000000, 22, -4, 20, 0}); },
         "wendlok: cell 'demo': the cell box (-600000000,-4)-(22,20) of its info3 record is beyond the coordinate "
         "range once scaled by 4\n"},
        {"negative samples", {}, [](Hostile &h) { h.writeInfo3({-4, 22, -4, 20, -1}); },
         "wendlok: cell 'demo': its info3 record gives samples -1; layout units per lambda must be 0 (none given) "
         "or more\n"},
        {"lambda of 1e300", {}, [](Hostile &h) { writeText(h.dir + "/.dmrc", "301\n1\n1e300\n0\n"); },
         "wendlok: " + dir + "/.dmrc: lambda 1e+300 micrometres is out of range (1e-06 to 1e+06)\n"},
        // Buckets one unit high (0.2 x the side of 0.25 um2, at least 1) and
        // strips 20 units wide.
        {"cell box spanning the coordinates", {},
         [](Hostile &h) { h.writeInfo3({-1000000000, 1000000000, -1000000000, 1000000000, 1}); },
         "wendlok: cell 'demo': the cell box (-1000000000,-1000000000)-(1000000000,1000000000) needs 2000000001 "
         "buckets of 1 layout units in each of 100000001 strips; at most 4000000 buckets and 1000000000 strip "
         "buckets are supported\n"
         "\ta larger sub3d.be_window or sub3d.max_be_area, or a smaller cell box, needs fewer\n"},
        {"parallelogram one unit wide of slope 2^30", {},
         [](Hostile &h) {
             h.writeInfo3({0, 1, 0, 1073741834, 1});
             writeText(h.cell + "/cont_bln", packRecord({0, 1, 0, 1073741824, 1}) +
                                                 packRecord({0, 1, 10, 1073741834, 1}));
         },
         "wendlok: cell 'demo': the cell box (0,0)-(1,1073741834) needs 1073741835 buckets of 1 layout units in each "
         "of 1 strips; at most 4000000 buckets and 1000000000 strip buckets are supported\n"
         "\ta larger sub3d.be_window or sub3d.max_be_area, or a smaller cell box, needs fewer\n"},
        {"wide cell box", {}, [](Hostile &h) { h.writeInfo3({-1000000000, 1000000000, -4, 20, 1}); },
         "wendlok: cell 'demo': the cell box (-1000000000,-4)-(1000000000,20) needs 25 buckets of 1 layout units "
         "in each of 100000001 strips; at most 4000000 buckets and 1000000000 strip buckets are supported\n"
         "\ta larger sub3d.be_window or sub3d.max_be_area, or a smaller cell box, needs fewer\n"},
        // The contacts left of the first strip's end (x = 16) cover
        // 16 + 18 + 20 + 8 um2 (the last square cut at 16).
        {"elements of 1e-6 um2", {"-S", "sub3d.max_be_area=1e-6"}, nullptr,
         "wendlok: cell 'demo': the contacts left of x = 16 need at least 62000000 boundary elements in one strip; "
         "at most 50000 are supported\n"
         "\traise sub3d.max_be_area (now 1e-06 square micrometres) or narrow sub3d.be_window\n"},
        {"a window narrower than one layout unit", {"-S", "sub3d.be_window=1e-9"}, nullptr,
         "error for parameter 'sub3d.be_window': width value must be > 0\n"
         "\tthe width is less than one layout unit (1 micrometres)\n"
         "error for parameter 'sub3d.be_window': height value must be > 0\n"
         "\tthe height is less than one layout unit (1 micrometres)\n"
         "wendlok: Can't continue, stop\n"},
    };
    for (const Refusal &c : cases) {
        reset();
        if (c.prepare) c.prepare(*this);
        std::vector<std::string> args = c.args;
        args.push_back("demo");
        RunResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(readFile(cell + "/subres"), previous) << c.name;
        EXPECT_EQ(cellFiles(), untouched) << c.name;
    }
}

TEST_F(Hostile, ACellNameTooLongIsShownWhole)
{
    std::string name(33, 'z');
    RunResult r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, name + ": bad name: longer than 32 characters\n");
}

// The result is never written through a link: not a subres that is one,
// not a cell folder that is one. The link and what it leads to stay.
TEST_F(Hostile, ResultsAreNeverWrittenThroughALink)
{
    std::string outside = dir + "/outside";
    fs::create_directory(outside);
    writeText(outside + "/target", "precious");
    fs::remove(cell + "/subres");
    fs::create_symlink(outside + "/target", cell + "/subres");
    RunResult linked = run({"demo"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err,
              "dmOpenStream: layout/demo/subres: cannot open file: subres is a symbolic link, which is never "
              "written through\n");
    EXPECT_TRUE(fs::is_symlink(cell + "/subres"));
    EXPECT_EQ(readFile(outside + "/target"), "precious");
    EXPECT_EQ(cellFiles(), untouched);

    reset();
    fs::create_directory(outside);
    fs::rename(cell, outside + "/demo");
    fs::create_symlink(outside + "/demo", cell);
    RunResult folder = run({"demo"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              "dmOpenStream: layout/demo/subres: cannot open file: the cell folder layout/demo is a symbolic link, "
              "which is never written through\n");
    EXPECT_EQ(readFile(outside + "/demo/subres"), previous);
    EXPECT_EQ(cellFiles(), untouched);

    reset();
    fs::remove(cell + "/subres");
    fs::create_directory(cell + "/subres");
    RunResult directory = run({"demo"});
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err, "dmOpenStream: layout/demo/subres: cannot open file: subres is not a regular file\n");
    EXPECT_TRUE(fs::is_directory(cell + "/subres"));
}

// A memory profile that cannot be written is an error, not an empty
// profile: the run ends before the result is put in place. The profile's
// data file passes the file-size limit of 2 KB at its first write; the
// map file and the result stay below it.
TEST_F(Hostile, AMemoryProfileThatCannotBeWrittenEndsTheRun)
{
    RunOptions options;
    options.setEnv = {"MEMPROF=" + dir + "/prof"};
    RunResult r = run({"demo"}, options, {"/bin/sh", "-c", "ulimit -f 4; exec \"$0\" \"$@\""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wendlok: cannot write memory profile " + dir + "/prof.dat (File too large)\n");
    EXPECT_EQ(readFile(cell + "/subres"), previous);
    EXPECT_EQ(cellFiles(), untouched);
}

// Directories of QUARN_TMPDIR that cannot be used are reported; the run
// goes on with the others.
TEST_F(Hostile, UnusedScratchDirectoriesAreReported)
{
    std::string list;
    for (int i = 0; i < 27; i++) list += dir + ":";
    std::string tooLong = "/" + std::string(109, 'd');
    RunOptions options;
    options.setEnv = {"QUARN_TMPDIR=" + tooLong + ":" + list};
    RunResult r = run({"demo"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wendlok: warning: QUARN_TMPDIR: directory " + tooLong +
                         " is not used: it has 110 characters or more\n"
                         "wendlok: warning: QUARN_TMPDIR: 2 more directories are not used: only the first 25 are\n");
    EXPECT_NE(readFile(cell + "/subres"), previous);
}

// A link planted under a scratch file's name the moment the file appears
// in the scratch folder leads nowhere: the file is reached only through
// its descriptor, and its name is gone before the link comes. The test
// reacts to the creation events of the folder (inotify).
TEST_F(Hostile, ALinkPlantedUnderAScratchNameIsNeverFollowed)
{
    std::string scratch = dir + "/scratch", victim = dir + "/victim";
    fs::create_directory(scratch);
    writeText(victim, "precious");
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, scratch.c_str(), IN_CREATE), 0);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("ZURPATH", zurpath.c_str(), 1);
        setenv("QUARN_TMPDIR", scratch.c_str(), 1);
        execl(WENDLOK_BIN, WENDLOK_BIN, "demo", (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    int planted = 0;
    std::string output;
    struct pollfd fds[2] = {{watch, POLLIN, 0}, {out[0], POLLIN, 0}};
    while (fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            alignas(struct inotify_event) char buffer[4096];
            ssize_t n = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                auto *event = reinterpret_cast<struct inotify_event *>(buffer + at);
                std::string name = event->len ? event->name : "";
                if (name.rfind("wendlok", 0) == 0) {
                    std::string link = scratch + "/.link" + std::to_string(planted++);
                    fs::create_symlink(victim, link);
                    fs::rename(link, scratch + "/" + name);
                }
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[4096];
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, n);
            } else {
                close(out[0]);
                fds[1].fd = -1;
            }
        }
    }
    int status;
    waitpid(pid, &status, 0);
    close(watch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_GE(planted, 2) << "both scratch files appeared";
    EXPECT_EQ(readFile(victim), "precious");
    for (const auto &entry : fs::directory_iterator(scratch))
        EXPECT_TRUE(fs::is_symlink(entry.symlink_status())) << entry.path() << " left behind";
}

}  // namespace
