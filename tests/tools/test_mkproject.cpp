// mkproject: from an empty folder to a subres. A process made from a
// stack of resistivities and thicknesses computes what the example's
// hand-written technology files compute (10 ohm cm is the example's
// 10 S/m; its three layers of 10, 1 and 100 S/m are 10, 100 and 1 ohm cm,
// with the table mktable compiles); bad
// stacks and settings are refused before anything is written.
#include "tool_fixture.h"

using namespace tooltest;

namespace {

// The tests compare two projects with the same cell, one whose process mkproject made under root
// and one that uses the example's process, and expect equal solver results.
class Mkproject : public ToolTest {
protected:
    // The example cell of examples/demo.layout in the project.
    void makeDemoCell(const std::string &project)
    {
        // mkcell uses the project if it exists and sets it up otherwise, so the same call serves
        // for a project made by mkproject and for the plain p.
        RunResult made = run({MKCELL_BIN, "-b", "-4,-4,22,20", project, "demo", std::string(EXAMPLES_DIR) + "/demo.layout"});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The command runs inside the project folder, so root and any file names in args have to be
    // absolute paths. The options go between the program and the cell name.
    RunResult wendlok(const std::string &project, const std::string &root, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), WENDLOK_BIN);
        args.push_back("demo");
        return run(args, project, {"ZURPATH=" + root});
    }
};

} // namespace

TEST_F(Mkproject, FromAnEmptyFolderToASubres)
{
    // The layer has no thickness because a single layer is the bulk. The root is given as a
    // relative path, and the output below must show it as an absolute one, so that the export line
    // works from any folder.
    RunResult made = run({MKPROJECT_BIN, "-z", "root", "-L", "substrate 10", "-w", "20", "-a", "0.25", "chip"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "process chip (id 1): " + dir + "/root/share/lib/process/chip/quarn.def.t and quarn.def.p\n"
                        "project chip: process 1, lambda 1 um\n"
                        "next: export ZURPATH=" + dir + "/root; cd chip; gds2cell -l LAYER=MASK ... layout.gds cell; "
                        "wendlok cell\n");
    // The second line is the process id and the third the lambda, which is 1 when -l is not given.
    EXPECT_EQ(readFile(dir + "/chip/.dmrc"), "301\n1\n1\n0\n");
    EXPECT_EQ(readFile(dir + "/root/share/lib/process/processlist"),
              "# process id  process directory (under share/lib/process)\n1 chip\n");
    std::string technology = readFile(dir + "/root/share/lib/process/chip/quarn.def.t");
    // The text searched for is five characters long, so the comparison starts right behind it, at
    // the layer lines; its 1 is the number of layers. The file holds conductivity in S/m: 10 ohm
    // cm is 0.1 ohm m, hence 10 S/m.
    EXPECT_EQ(technology.substr(technology.rfind("\n0\n1\n") + 5), "substrate 10 0   # 10 ohm cm, the bulk\n");
    EXPECT_EQ(readFile(dir + "/root/share/lib/process/chip/quarn.def.p"),
              "# Substrate resistance settings (lengths in micrometres, areas in square micrometres).\n"
              "BEGIN sub3d\nbe_window   20\nmax_be_area 0.25\nEND\n");

    // The example project's process: one layer of 10 S/m, the same settings.
    makeDemoCell("chip");
    // p was not made by mkproject; mkcell sets it up here with its defaults.
    makeDemoCell("p");
    RunResult ours = wendlok("chip", dir + "/root"), example = wendlok("p", std::string(EXAMPLES_DIR) + "/zurpath");
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(example.status, 0) << example.err;
    // The results are compared as text, so the generated technology and settings must lead the
    // solver to the very same numbers as the hand-written ones.
    EXPECT_EQ(readFile(dir + "/chip/layout/demo/subres"), readFile(dir + "/p/layout/demo/subres"));
    // Two empty results would be equal too, so the comparison above needs this.
    EXPECT_NE(readFile(dir + "/chip/layout/demo/subres"), "");

    // A second project of the same process.
    RunResult second = run({MKPROJECT_BIN, "-z", "root", "-p", "1", "-l", "0.5", "other"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(readFile(dir + "/other/.dmrc"), "301\n1\n0.5\n0\n");
}

// A target error instead of an element area: the parameter file sets the
// target (and the area as its bound when given); wendlok then sweeps mesh
// levels, and computes what the example process does with the same
// settings given by -S.
TEST_F(Mkproject, ATargetErrorChoosesTheMesh)
{
    // parameters is the expected body of the sub3d block; the area line follows the target and is
    // there only when -a is given.
    struct Case {
        std::vector<std::string> settings;
        std::string parameters;
    } cases[] = {
        {{"-t", "0.2"}, "be_window   20\ntarget_error 0.2\n"},
        {{"-t", "0.2", "-a", "4"}, "be_window   20\ntarget_error 0.2\nmax_be_area 4\n"},
    };
    // Both results are kept beyond the loop, as they are compared with each other and the second
    // one with the example.
    std::string subres[2];
    for (int i = 0; i < 2; i++) {
        const Case &c = cases[i];
        // The cases share one root, so each needs its own name: without -P the process is called
        // like the project, and a name already taken would be refused.
        const std::string name = "t" + std::to_string(i);
        std::vector<std::string> args = {MKPROJECT_BIN, "-z", "root", "-L", "substrate 10", "-w", "20"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.push_back(name);
        RunResult made = run(args);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(readFile(dir + "/root/share/lib/process/" + name + "/quarn.def.p"),
                  "# Substrate resistance settings (lengths in micrometres, areas in square micrometres).\n"
                  "BEGIN sub3d\n" + c.parameters + "END\n");
        makeDemoCell(name);
        // -v makes wendlok report its progress; the line about mesh levels shows that the target
        // error led to a sweep and not to a single solution.
        RunResult ours = wendlok(name, dir + "/root", {"-v"});
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_NE(ours.out.find("\nmesh levels: "), std::string::npos) << ours.out;
        subres[i] = readFile(dir + "/" + name + "/layout/demo/subres");
    }
    // If the area were ignored when a target is set, both runs would give the same result.
    EXPECT_NE(subres[0], subres[1]) << "the area bounds the elements";
    // The example's process gets the target 0.2 and the area 4 by -S, the settings of the second
    // case, so its result must equal subres[1].
    makeDemoCell("p");
    RunResult example = wendlok("p", std::string(EXAMPLES_DIR) + "/zurpath",
                                {"-S", "sub3d.target_error=0.2", "-S", "sub3d.max_be_area=4"});
    ASSERT_EQ(example.status, 0) << example.err;
    EXPECT_EQ(readFile(dir + "/p/layout/demo/subres"), subres[1]);
}

// Three layers: mkproject compiles the table, and the process computes
// what the example's three-layer technology file does with its table.
TEST_F(Mkproject, AStackOfThreeLayersGetsItsTable)
{
    // Layers are given from the top down, the bulk last and without a thickness. -P gives the
    // process a name of its own, three, while the project is chip.
    RunResult made = run({MKPROJECT_BIN, "-z", "root", "-P", "three", "-L", "well 10 2", "-L", "epi 100 6", "-L",
                          "bulk 1", "-w", "20", "-a", "0.25", "chip"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("process three (id 1): " + dir +
                            "/root/share/lib/process/three/quarn.def.t and quarn.def.p, with the table of its stack "
                            "(quarn.def.t.subsc)\n"),
              std::string::npos)
        << made.out;
    std::string technology = readFile(dir + "/root/share/lib/process/three/quarn.def.t");
    // Each layer line holds the conductivity and the depth of the layer's top. 10, 100 and 1 ohm
    // cm become 10, 1 and 100 S/m. The first layer starts at 0, the second below 2 um at -2 and
    // the bulk below 2 + 6 um at -8.
    EXPECT_EQ(technology.substr(technology.rfind("\n0\n3\n") + 5),
              "well 10 0   # 10 ohm cm, 2 um\nepi 1 -2   # 100 ohm cm, 6 um\nbulk 100 -8   # 1 ohm cm, the bulk\n");

    // The table is compiled for a copy in the scratch folder, so the shipped example is left
    // alone.
    fs::copy_file(std::string(EXAMPLES_DIR) + "/zurpath/share/lib/process/demo/quarn.three.t", dir + "/three.t");
    RunResult table = run({MKTABLE_BIN, "three.t"});
    ASSERT_EQ(table.status, 0) << table.err;
    makeDemoCell("chip");
    makeDemoCell("p");
    // The example's process is replaced by the copy through -E, with a full path because wendlok
    // runs inside p. Its table must have been compiled by then.
    RunResult ours = wendlok("chip", dir + "/root"),
              example = wendlok("p", std::string(EXAMPLES_DIR) + "/zurpath", {"-E", dir + "/three.t"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(example.status, 0) << example.err;
    EXPECT_EQ(readFile(dir + "/chip/layout/demo/subres"), readFile(dir + "/p/layout/demo/subres"));
}

// A valid project comes first, then a list of commands that each break one rule; after each the
// scratch folder must be as before, including the root with its process list.
TEST_F(Mkproject, BadStacksAndSettingsAreRefusedBeforeAnythingIsWritten)
{
    // The cases about a process name already taken, a folder that is a project already and a bad
    // -l with an existing process need this project and its process 1.
    RunResult made = run({MKPROJECT_BIN, "-z", "root", "-L", "substrate 10", "-w", "20", "-a", "1", "chip"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The end shared by the messages about a malformed layer; each case puts the refused layer
    // text before it.
    const std::string layerForm = ": give a name (a word), a resistivity in ohm cm and, but for the bulk, a thickness "
                                  "in micrometres, each above 0\n";
    // The stack must have exactly one layer without a thickness, the last, so there are cases for
    // both ways to break this. The target with a line break in it has to be refused as a whole:
    // the value becomes a line of the parameter file, and its second part would become a setting
    // of its own.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-z", "root", "-w", "20", "-a", "1", "new"},
         "mkproject: give the substrate stack with -L (or an existing process with -p)\n"},
        {{"-z", "root", "-L", "epi 10", "-L", "bulk 1", "-w", "20", "-a", "1", "new"},
         "mkproject: -L epi: only the last layer (the bulk) goes without a thickness\n"},
        {{"-z", "root", "-L", "epi 10 2", "-L", "bulk 1 300", "-w", "20", "-a", "1", "new"},
         "mkproject: -L bulk: the last layer is the bulk below the others: give no thickness\n"},
        {{"-z", "root", "-L", "epi 10 0.0001", "-L", "bulk 1", "-w", "20", "-a", "1", "new"},
         "mkproject: -L epi: a layer is at least 0.001 um thick\n"},
        {{"-z", "root", "-L", "bulk -1", "-w", "20", "-a", "1", "new"}, "mkproject: -L bulk -1" + layerForm},
        {{"-z", "root", "-L", "bulk 1 ohm", "-w", "20", "-a", "1", "new"}, "mkproject: -L bulk 1 ohm" + layerForm},
        {{"-z", "root", "-L", "metalization 1", "-w", "20", "-a", "1", "new"}, "mkproject: -L metalization 1" + layerForm},
        {{"-z", "root", "-L", "bulk 1", "-a", "1", "new"},
         "mkproject: give -w, the window in micrometres (or inf): see doc/getting-started.md\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "new"},
         "mkproject: give -t, the target error (for example 0.05), or -a, the largest element area in square "
         "micrometres: see doc/getting-started.md\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-t", "1", "new"},
         "mkproject: -t needs a relative error between 0 and 1 (for example 0.05)\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-t", "0.05\nno_green on", "new"},
         "mkproject: -t needs a relative error between 0 and 1 (for example 0.05)\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-t", "0.05", "-a", "0", "new"},
         "mkproject: -a needs a positive area in square micrometres\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-a", "1", "-m", "c sub", "new"},
         "mkproject: -m c sub: give mask names (words) separated by commas\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-a", "1", "-P", "chip", "new"},
         "mkproject: process chip exists in " + dir + "/root (id 1): use -p with its id, or choose another name with -P\n"},
        {{"-z", "root", "-L", "bulk 1", "-w", "20", "-a", "1", "-P", "new", "chip"},
         "mkproject: chip is a project already (it has a .dmrc)\n"},
        {{"-z", "root", "-p", "7", "new"},
         "mkproject: process 7 is not in " + dir + "/root/share/lib/process/processlist\n"},
        {{"-z", "root", "-p", "1", "-L", "bulk 1", "new"},
         "mkproject: -p uses a process as it is: give no -L, -w, -t, -a or -P with it\n"},
        {{"-z", "root", "-p", "1", "-l", "0", "new"}, "mkproject: -l needs a positive number of micrometres\n"},
    };
    // Taken after the valid project is made, so that the project counts as part of the state to be
    // kept.
    auto before = snapshot(dir);
    for (const Case &c : cases) {
        expectRefused(MKPROJECT_BIN, c.args, c.message, "");
        EXPECT_EQ(snapshot(dir), before) << c.message;
    }
    // The variable has to be absent and not merely empty, so this run is set up by hand through
    // RunOptions.
    RunOptions noRoot;
    noRoot.cwd = dir;
    noRoot.unsetEnv = {"ZURPATH"};
    RunResult unset = runProgram({MKPROJECT_BIN, "-p", "1", "new"}, noRoot);
    EXPECT_EQ(unset.status, 1);
    // The message is followed by the usage text, which is cut off before the comparison.
    EXPECT_EQ(unset.err.substr(0, unset.err.find("Usage")), "mkproject: give the installation root with -z, or set ZURPATH to it\n");
    EXPECT_EQ(snapshot(dir), before);
}

// Outside a project, and without ZURPATH where the process is needed, the
// commands say what to do.
TEST_F(Mkproject, MessagesSayWhereTheProjectAndTheRootComeFrom)
{
    // The commands below run in p, so they get past the search for the project file and fail at
    // the process.
    makeDemoCell("p");
    RunOptions noRoot;
    noRoot.cwd = dir + "/p";
    noRoot.unsetEnv = {"ZURPATH"};
    // No any.gds is made here; that the message is about the process shows that it is looked up
    // before the layout is opened.
    RunResult unset = runProgram({GDS2CELL_BIN, "-l", "1/0=csub", "any.gds", "c"}, noRoot);
    EXPECT_EQ(unset.status, 1);
    // The path in the first line begins with two slashes because the root in front of it is empty.
    // The general message comes first, and the advice about the unset variable follows it.
    EXPECT_EQ(unset.err,
              "gds2cell: //share/lib/process/processlist: cannot access process data\n"
              "   Check the value of the variable 'ZURPATH' and/or\n"
              "   the process id or path on the second line in the .dmrc file\n"
              "gds2cell: the project's process is looked up under ZURPATH, which is not set:\n"
              "   export ZURPATH=/path/to/root, the folder that holds share/lib/process/processlist\n"
              "   (see doc/getting-started.md)\n");
    // This variable hides the fixture's helper of the same name, which would set ZURPATH; the run
    // here has to do without it.
    RunResult wendlok = runProgram({WENDLOK_BIN, "demo"}, noRoot);
    EXPECT_EQ(wendlok.status, 1);
    EXPECT_EQ(wendlok.err,
              "Cannot get environment ZURPATH.\nPlease set your environment ZURPATH correctly.\n"
              "   ZURPATH names the installation root, the folder that holds share/lib/process/processlist:\n"
              "   export ZURPATH=/path/to/root (mkproject -z makes one; see doc/getting-started.md)\n");
    // The scratch folder itself holds no .dmrc, so running there is the case of a user outside a
    // project.
    RunResult noProject = run({SUBRES2SVG_BIN, "demo"});
    EXPECT_EQ(noProject.status, 1);
    EXPECT_EQ(noProject.err,
              "subres2svg: " + dir +
                  ": cannot open file .dmrc\n"
                  "   This folder is no project (a project folder holds a .dmrc file): run the command\n"
                  "   in a project folder, or make one with mkproject (see doc/getting-started.md)\n");
}
