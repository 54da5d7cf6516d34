// Generated layouts through the whole program: cells made with mkcell,
// swept, tiled, meshed and refined by the real wendlok in both element
// modes. Every internal check of the mesh holds (the run ends normally),
// and the memory a run needs does not grow with the width of the cell.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "e2e/cell_fixture.h"

namespace {

const int STRIP = 20;   // window width
const int HEIGHT = 30;  // height of the coloured area

// Two conductors; otherwise as the fixture's own technology.
const char *const technology =
    "# 2 4\n0\n2\n2\ncsub 1 contact\ncwel 1 contact\n1 end of masks\nrules\nrules\nrules\n"
    "0\n1\ns7\n1\ns8\n1\ns9\n0\n0\n0 0\n0 0\n0\n1\nsubstrate 10 0\n";

std::vector<int> breaks(std::mt19937 &rng, int from, int to, int minStep, int maxStep)
{
    std::vector<int> result = {from};
    while (result.back() < to)
        result.push_back(std::min(to, result.back() + std::uniform_int_distribution<int>(minStep, maxStep)(rng)));
    return result;
}

// The boxes of a cell of `n` strips: in each strip a grid of columns and
// rows of random sizes, each cell empty or of conductor 0 or 1. With
// `periodic` every strip repeats the first, with conductor 0 in even and
// 1 in odd strips: elements meet across strip ends, but no contact
// reaches from one strip into the next, so contacts are written as the
// sweep goes on.
std::string generateLayout(unsigned seed, int n, bool periodic)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(-1, 1);
    std::vector<int> ys = breaks(rng, 0, HEIGHT, 2, 8);
    std::ostringstream layout;
    std::vector<int> xs;
    std::vector<std::vector<int>> colours;
    for (int s = 0; s < n; s++) {
        if (s == 0 || !periodic) {
            xs = breaks(rng, 0, STRIP, 1, 9);
            colours.assign(xs.size() - 1, std::vector<int>(ys.size() - 1));
            for (auto &column : colours)
                for (int &c : column) c = pick(rng);
        }
        for (size_t i = 0; i + 1 < xs.size(); i++)
            for (size_t j = 0; j + 1 < ys.size(); j++)
                if (colours[i][j] >= 0)
                    layout << "box " << (periodic ? s % 2 : colours[i][j]) << " " << s * STRIP + xs[i] << " " << ys[j] << " "
                           << s * STRIP + xs[i + 1] << " " << ys[j + 1] << "\n";
    }
    return layout.str();
}

class MeshPipeline : public ::testing::Test {
protected:
    CellFixture fixture;

    void SetUp() override { CellFixture::write(fixture.processDir() + "/quarn.def.t", technology); }

    // Runs wendlok verbosely on a generated cell; returns the peak of the
    // accounted memory in Mbyte.
    double run(const std::string &cell, int n, const std::string &layout, const std::vector<std::string> &settings)
    {
        std::string box = "0,0," + std::to_string(n * STRIP) + "," + std::to_string(HEIGHT);
        RunResult made = fixture.makeCell(cell, layout, {"-b", box});
        EXPECT_EQ(made.status, 0) << made.err;
        std::vector<std::string> arguments = {"-U", "-v"};
        for (const std::string &s : settings) arguments.insert(arguments.end(), {"-S", s});
        RunResult result = fixture.run(cell, arguments);
        EXPECT_EQ(result.status, 0) << layout << result.err;
        std::smatch tiles, memory;
        EXPECT_TRUE(std::regex_search(result.out, tiles, std::regex("substrate tiles     : ([1-9][0-9]*)")))
            << result.out;
        if (!std::regex_search(result.out, memory, std::regex("memory allocation  : ([0-9.]+) Mbyte"))) {
            ADD_FAILURE() << result.out;
            return 0;
        }
        return std::stod(memory[1]);
    }
};

const std::vector<std::string> modes[] = {
    {"sub3d.be_window=20", "sub3d.max_be_area=6", "sub3d.edge_be_ratio=0.5", "sub3d.edge_be_split=0.3"},
    {"sub3d.be_window=20", "sub3d.max_be_area=10", "sub3d.be_shape=3", "sub3d.edge_be_split_lw=2"},
    {"sub3d.be_window=20", "sub3d.max_be_area=6", "sub3d.edge_be_ratio=0.5", "sub3d.be_mode=1c"},
};

TEST_F(MeshPipeline, GeneratedCellsAreMeshedInBothElementModes)
{
    for (size_t m = 0; m < std::size(modes); m++)
        for (unsigned seed = 1; seed <= 6; seed++) {
            SCOPED_TRACE(testing::Message() << "mode " << m << " seed " << seed);
            int n = 2 + seed % 3;
            run("gen", n, generateLayout(seed, n, false), modes[m]);
            if (HasFailure()) return;
        }
}

TEST_F(MeshPipeline, MemoryDoesNotGrowWithTheWidthOfTheCell)
{
    for (size_t m = 0; m < std::size(modes); m++) {
        SCOPED_TRACE(testing::Message() << "mode " << m);
        double narrow = run("narrow", 8, generateLayout(5, 8, true), modes[m]);
        double wide = run("wide", 64, generateLayout(5, 64, true), modes[m]);
        EXPECT_GT(narrow, 0);
        EXPECT_LE(wide, narrow);
    }
}

}  // namespace
