// A scratch installation root and project for end-to-end runs: a process
// with its technology and parameter files, cells made with mkcell, runs of
// the real wendlok binary, and the subres stream read back.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runner.h"
#include "support/files.h"

struct Terminal {
    int nr = 0, group = 0, xl = 0, yb = 0;
    double g = 0;                  // conductance to the substrate's far side
    std::map<int, double> mutual;  // earlier terminal -> mutual conductance
    int neighbours = 0;
};

struct SublayerSpec {
    std::string name;
    double sigma, top;
};

struct CellFixture {
    std::string root;  // holds zurpath/ and project/

    CellFixture()
    {
        char name[] = "/tmp/wendlok_cellXXXXXX";
        root = mkdtemp(name);
        std::filesystem::create_directories(processDir());
        write(root + "/zurpath/share/lib/process/processlist", "1 test\n");
        setSublayers({{"substrate", 10, 0}});
        setParameters("");
    }
    ~CellFixture() { std::filesystem::remove_all(root); }

    std::string processDir() const { return root + "/zurpath/share/lib/process/test"; }
    std::string projectDir() const { return root + "/project"; }
    std::string home() const { return root + "/home"; }

    static void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

    // A technology file with two colour words, one contact mask and the
    // sublayers; with sub-stops, the value after the mask list lets the
    // scan cut tiles every sub3d.max_fe_size.
    void setSublayers(const std::vector<SublayerSpec> &layers, bool subStops = false)
    {
        std::ostringstream t;
        t << "# 2 4\n0\n2\n1\ncsub 1 contact mask\n" << (subStops ? 3 : 1)
          << " end of masks\nrules\nrules\nrules\n0\n1\ns7\n1\ns8\n1\ns9\n0\n0\n0 0\n0 0\n0\n" << layers.size() << "\n";
        for (const SublayerSpec &l : layers) t << l.name << " " << l.sigma << " " << l.top << "\n";
        write(processDir() + "/quarn.def.t", t.str());
    }

    void setParameters(const std::string &text) { write(processDir() + "/quarn.def.p", text); }

    // Makes a cell from a layout text (lambda 1 um, samples 1: layout units are microns).
    RunResult makeCell(const std::string &cell, const std::string &layout, std::vector<std::string> args = {})
    {
        std::string file = root + "/" + cell + ".layout";
        write(file, layout);
        args.insert(args.begin(), MKCELL_BIN);
        args.insert(args.end(), {projectDir(), cell, file});
        return runProgram(args, env());
    }

    RunResult run(const std::string &cell, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), WENDLOK_BIN);
        args.push_back(cell);
        return runProgram(args, inProject());
    }

    // The run's environment, in the project folder.
    RunOptions inProject() const
    {
        RunOptions options = env();
        options.cwd = projectDir();
        return options;
    }

    RunOptions env() const
    {
        RunOptions options;
        // HOME in the scratch root: a run never finds a table in the user's own cache.
        options.setEnv = {"ZURPATH=" + root + "/zurpath", "QUARN_TMPDIR=" + root, "HOME=" + home()};
        return options;
    }

    std::string subresText(const std::string &cell) const { return readFile(projectDir() + "/layout/" + cell + "/subres"); }

    std::vector<Terminal> subres(const std::string &cell) const
    {
        std::vector<Terminal> terminals;
        std::istringstream in(subresText(cell));
        std::string word;
        while (in >> word) {
            if (word == "c") {
                Terminal t;
                std::string xl, yb, g;
                in >> t.nr >> t.group >> xl >> t.xl >> yb >> t.yb >> g >> t.g;
                terminals.push_back(t);
            } else if (word == "nc") {
                int other;
                std::string g;
                double value;
                in >> other >> g >> value;
                terminals.back().mutual[other] = value;
            } else if (word == "nr_neigh") {
                in >> terminals.back().neighbours;
            }
        }
        return terminals;
    }
};
