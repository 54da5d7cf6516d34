// Progress line: with the standard error stream on a pseudo-terminal the
// sweep shows one line rewritten in place up to 100 % and blanks it at the
// end; redirected, nothing of it appears and the results are the same.
#include <pty.h>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/cell_fixture.h"

namespace {

// Runs wendlok on a cell with its standard error on a pseudo-terminal and
// its standard output into a pipe; returns (status, out, terminal text).
struct TerminalRun {
    int status = -1;
    std::string out, terminal;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)got);
    return text;  // read ends with 0 at the end of a pipe, with EIO when the terminal's last user is gone
}

TerminalRun runOnTerminal(const CellFixture &fixture, const std::string &cell)
{
    TerminalRun result;
    int master, slave, out[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 2);
        dup2(out[1], 1);
        for (int fd : {master, slave, out[0], out[1]}) close(fd);
        if (chdir(fixture.projectDir().c_str()) != 0) _exit(126);
        for (const std::string &setting : fixture.env().setEnv) putenv(strdup(setting.c_str()));
        execl(WENDLOK_BIN, WENDLOK_BIN, cell.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(slave);
    close(out[1]);
    result.out = readAll(out[0]);
    close(out[0]);
    result.terminal = readAll(master);
    close(master);
    int status;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

TEST(Progress, OneLineOnATerminalNothingWhenRedirected)
{
    CellFixture fixture;
    fixture.setParameters("BEGIN sub3d\nbe_window 10\nmax_be_area 1\nEND\n");
    std::string layout;
    for (int x = 0; x < 100; x += 10) layout += "box " + std::to_string(x / 10 % 2) + " " + std::to_string(x) + " 0 " +
                                                std::to_string(x + 4) + " 4\n";
    ASSERT_EQ(fixture.makeCell("wide", layout).status, 0);

    RunResult redirected = fixture.run("wide");
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    EXPECT_EQ(redirected.out, "");
    std::string subres = fixture.subresText("wide");

    TerminalRun shown = runOnTerminal(fixture, "wide");
    ASSERT_EQ(shown.status, 0) << shown.terminal;
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(fixture.subresText("wide"), subres);

    // "\r<line>" per update, each padded to the longest before it, then
    // "\r<blanks>\r" as wide as the longest: one line, never a line feed.
    std::regex blanked("\r( +)\r$");
    std::smatch blank;
    ASSERT_TRUE(std::regex_search(shown.terminal, blank, blanked)) << shown.terminal;
    const size_t width = blank[1].length();
    EXPECT_LE(width, 79u) << "the line fits an 80-column terminal";
    EXPECT_EQ(shown.terminal.find('\n'), std::string::npos);
    std::string updates = shown.terminal.substr(0, shown.terminal.size() - width - 2);
    std::regex line("\r(\\d+)% of the cell width, strip (\\d+) of (\\d+)(, rows \\d+/\\d+)?, \\d+:\\d\\d elapsed"
                    "(, \\d+:\\d\\d left)? *");
    std::smatch last;
    size_t longest = 0;
    for (auto it = std::sregex_iterator(updates.begin(), updates.end(), line); it != std::sregex_iterator(); ++it) {
        EXPECT_GE((size_t)it->length() - 1, longest) << "every update covers the one before";
        longest = std::max(longest, (size_t)it->length() - 1);
        last = *it;
    }
    EXPECT_EQ(longest, width);
    ASSERT_FALSE(last.empty()) << updates;
    EXPECT_EQ(std::regex_replace(updates, line, ""), "") << "nothing but progress lines";
    EXPECT_EQ(last[1].str(), "100");
    EXPECT_EQ(last[3].str(), "10") << "a 100 um wide cell in strips of 10 um";
}
