// Killing a run at any moment: a run of a few seconds is interrupted with
// SIGTERM, SIGINT or SIGKILL at random points of its progress (after a
// random number of its verbose progress lines has been read), and the
// cell then holds either the previous result or the complete new one,
// never a part. A handled signal also leaves no temporary file.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/cell_fixture.h"

namespace fs = std::filesystem;

namespace {

// Four rows of 4 x 4 um contacts on a 10 um pitch, 600 um long.
std::string wideLayout()
{
    std::ostringstream layout;
    for (int x = 0; x < 600; x += 10)
        for (int row = 0; row < 4; row++)
            layout << "box " << (x / 10 + row) % 60 << " " << x << " " << 10 * row << " " << x + 4 << " "
                   << 10 * row + 4 << "\n";
    return layout.str();
}

// The temporary files a run left in the cell folder.
std::vector<std::string> leftovers(const std::string &cellDir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(cellDir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".subres.", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(Kill, AKilledRunLeavesThePreviousResultOrTheWholeNewOne)
{
    CellFixture f;
    f.setParameters("BEGIN sub3d\nbe_window 20\nmax_be_area 1\nEND\n");
    ASSERT_EQ(f.makeCell("wide", wideLayout()).status, 0);
    const std::string cellDir = f.projectDir() + "/layout/wide";

    RunResult whole = f.run("wide", {"-v"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string fresh = f.subresText("wide");
    const int lines = (int)std::count(whole.out.begin(), whole.out.end(), '\n');
    ASSERT_GT(lines, 50) << "progress lines to kill at";
    ASSERT_EQ(f.run("wide", {"-U"}).status, 0);
    const std::string old = f.subresText("wide");
    ASSERT_NE(old, fresh);

    std::mt19937 random(12);
    const int signals[] = {SIGTERM, SIGKILL, SIGINT, SIGTERM, SIGKILL, SIGINT};
    for (int signal : signals) {
        CellFixture::write(cellDir + "/subres", old);
        int at = std::uniform_int_distribution<int>(1, lines)(random);
        int status = runUntilLine({WENDLOK_BIN, "-v", "wide"}, f.inProject(), at, signal);
        std::string text = f.subresText("wide");
        EXPECT_TRUE(text == old || text == fresh)
            << "signal " << signal << " after line " << at << ": status " << status << ", " << text.size()
            << " bytes of subres";
        if (signal == SIGKILL) {
            EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
            for (const std::string &name : leftovers(cellDir)) fs::remove(cellDir + "/" + name);
        } else {
            EXPECT_TRUE(status == 3 || status == 0) << "signal " << signal << ": status " << status;
            EXPECT_TRUE(leftovers(cellDir).empty()) << "signal " << signal << " after line " << at;
        }
    }
}

}  // namespace
