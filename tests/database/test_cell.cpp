// Check-out and check-in of cells: name rules per release, modes, the cell
// list, creation, emptying and removal of cell directories.
#include "dmfixture.h"

#include <filesystem>

namespace fs = std::filesystem;

// Keeps the default project open in p for each test. TearDown is inherited, so the shutdown there
// also ends whatever a test leaves checked out.
class CellTest : public DmTest {
protected:
    void SetUp() override
    {
        // The base part has to run first, since it starts the layer and creates the project that
        // openProject opens.
        DmTest::SetUp();
        p = openProject();
        ASSERT_NE(p, nullptr);
    }
    DM_CELL *checkOut(const char *cell, int mode, const char *status = "working", const char *view = "layout")
    {
        // dmCheckOut takes a writable name and may shorten it in place, so the literal is copied
        // into a local string.
        std::string name = cell;
        return dmCheckOut(p, name.data(), status, 0, view, mode);
    }
    DM_PROJECT *p = nullptr;
};

// Mode 8 empties an existing cell directory, so a name that led to the
// view or the project directory would wipe it.
TEST_F(CellTest, NamesFollowTheReleaseAndNeverLeaveTheView)
{
    // The same kinds of name are tried under two rule sets. Release 3 refuses "a-b" and a leading
    // digit, while release 301 accepts "a-b c!" and even "...".
    std::string release3 = makeProject("old", "3\n1\n1\n0\n");
    DM_PROJECT *old = dmOpenProject(release3.c_str(), 3);
    // This file lies directly in the view directory, and .dmrc in the project directory. If "." or
    // ".." got through with mode 8, one of them would vanish, which the last two checks would
    // show.
    writeFile(project + "/layout/celllist", "");
    struct Case {
        DM_PROJECT *project;
        std::string name;
        bool accepted;
        std::string reported;
    } cases[] = {
        {old, "a1_B", true, ""},
        {old, "1abc", false, "1abc"},
        {old, "a-b", false, "a-b"},
        {old, "", false, ""},
        {old, "abcdefghijklmnop", false, "abcdefghijklmnop"},
        {p, "a-b c!", true, ""},
        {p, "...", true, ""},
        {p, std::string(33, 'z'), false, std::string(33, 'z')},
        {p, "a/b", false, "a/b"},
        {p, "tab\there", false, "tab\there"},
        {p, ".", false, "."},
        {p, "..", false, ".."},
        {p, "", false, ""},
    };
    for (Case &c : cases) {
        reports.clear();
        DM_CELL *key = dmCheckOut(c.project, c.name.data(), "working", 0, "layout", 8);
        if (c.accepted) {
            EXPECT_NE(key, nullptr) << c.name;
            EXPECT_TRUE(reports.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(key, nullptr) << c.name;
        EXPECT_EQ(reports, (std::vector<Report>{{22, c.reported}})) << "the report shows the whole name";
        // The 16 letters checked out under release 3 come back as the first 14, and 33 times 'z'
        // under release 301 as 32. Shorter refused names are expected back unchanged, because
        // substr returns a short string whole.
        size_t limit = c.project == old ? 14 : 32;
        // The cut puts a terminator inside the string without changing its size, so the comparison
        // goes through c_str().
        EXPECT_EQ(std::string(c.name.c_str()), c.reported.substr(0, limit)) << "a long name is cut in place";
    }
    EXPECT_EQ(dmCheckOut(p, nullptr, "working", 0, "layout", 8), nullptr);
    EXPECT_EQ(reports.back(), (Report{22, "NULL"}));
    EXPECT_TRUE(exists(project + "/.dmrc"));
    EXPECT_TRUE(exists(project + "/layout/celllist"));
}

TEST_F(CellTest, RequestErrors)
{
    // Cell c exists in two views and d in none, which separates the "in use" and "missing" answers
    // below.
    makeCell("c");
    fs::create_directories(project + "/circuit/c");
    DM_CELL *key = checkOut("c", 4);
    ASSERT_NE(key, nullptr);
    // The first key still holds c in this view, so a second check-out is refused with 9 even for
    // another mode.
    EXPECT_EQ(checkOut("c", 1), nullptr);
    EXPECT_NE(checkOut("c", 1, "actual", "circuit"), nullptr) << "another view of the cell";
    EXPECT_EQ(checkOut("d", 4), nullptr);
    EXPECT_EQ(checkOut("d", 1), nullptr);
    EXPECT_EQ(checkOut("d", 2, "final"), nullptr);
    EXPECT_EQ(checkOut("d", 3), nullptr);
    EXPECT_EQ(checkOut("d", 2, "actual"), nullptr);
    EXPECT_EQ(checkOut("d", 8, "backup"), nullptr);
    EXPECT_EQ(checkOut("d", 4, "working", "schematic"), nullptr);
    // Both the project and the name are null. The report is 8 for the project and not 22 for the
    // name, so the project key is checked first.
    EXPECT_EQ(dmCheckOut(nullptr, nullptr, "working", 0, "layout", 4), nullptr);
    EXPECT_EQ(dmCheckIn(key, 3), -1);
    EXPECT_EQ(dmCheckIn(key, 1), 0) << "the key stays valid after a bad mode";
    // Mode 1 has released the key, so using it again is reported as a bad key.
    EXPECT_EQ(dmCheckIn(key, 1), -1);
    // Eleven calls fail and give one report each, in call order. The successful check-out from the
    // circuit view and the successful check-in add nothing.
    EXPECT_EQ(reports, (std::vector<Report>{{9, "c"},
                                            {7, "d"},
                                            {7, "d"},
                                            {3, "final"},
                                            {3, "mode"},
                                            {3, "mode"},
                                            {3, "mode"},
                                            {6, "schematic"},
                                            {8, "project key"},
                                            {3, "dmCheckIn"},
                                            {8, "dmCheckIn"}}));
}

TEST_F(CellTest, CreatedCellIsListedOnceWhenCheckedIn)
{
    const std::string list = project + "/layout/celllist";
    DM_CELL *key = checkOut("c", 2);
    ASSERT_NE(key, nullptr);
    // The flag marks a directory made by this check-out. Listing and discarding depend on it.
    EXPECT_EQ(key->mode, 2 | CELL_CREATED);
    EXPECT_TRUE(exists(project + "/layout/c"));
    // Mode 0 keeps the key usable, so the check-in with mode 1 that follows still succeeds.
    EXPECT_EQ(dmCheckIn(key, 0), 0);
    EXPECT_EQ(dmCheckIn(key, 1), 0);
    // The cell exists by now, so checking it out again with mode 2 or 8 must not add a second line
    // to the list.
    EXPECT_EQ(dmCheckIn(checkOut("c", 2), 1), 0);
    EXPECT_EQ(dmCheckIn(checkOut("c", 8), 1), 0);
    EXPECT_EQ(readFile(list), "c\n");
    EXPECT_EQ(dmErrorCode, 12) << "the existence test records, but does not report";
    EXPECT_TRUE(reports.empty());
}

TEST_F(CellTest, DiscardingRemovesOnlyACreatedCell)
{
    makeCell("old");
    writeFile(project + "/layout/old/keep", "x");
    // Check-in mode 2 discards, but this cell existed before the check-out, so its directory and
    // file stay.
    EXPECT_EQ(dmCheckIn(checkOut("old", 2), 2), 0);
    EXPECT_EQ(readFile(project + "/layout/old/keep"), "x");

    DM_CELL *key = checkOut("new", 2);
    // Nested content makes sure that the removal is recursive; removing only an empty directory or
    // plain files would leave the cell behind.
    fs::create_directories(project + "/layout/new/sub/deeper");
    writeFile(project + "/layout/new/sub/deeper/f", "x");
    EXPECT_EQ(dmCheckIn(key, 2), 0);
    EXPECT_FALSE(exists(project + "/layout/new"));
    EXPECT_FALSE(exists(project + "/layout/celllist"));
}

TEST_F(CellTest, ModeEightEmptiesTheCellWithoutFollowingLinks)
{
    std::string cell = makeCell("c");
    std::string outside = scratch + "/outside";
    fs::create_directory(outside);
    writeFile(outside + "/precious", "x");
    fs::create_directories(cell + "/sub");
    writeFile(cell + "/sub/f", "x");
    writeFile(cell + "/cont_bln", "x");
    // Emptying has to remove the link itself. Descending into it would delete the file outside the
    // cell.
    fs::create_directory_symlink(outside, cell + "/link");
    DM_CELL *key = checkOut("c", 8);
    ASSERT_NE(key, nullptr);
    // Mode 8 is stored as 2 once the directory has been emptied, and without CELL_CREATED, so a
    // later discard would not remove the cell.
    EXPECT_EQ(key->mode, 2) << "an existing cell is not created";
    EXPECT_TRUE(fs::is_directory(cell));
    EXPECT_TRUE(fs::is_empty(cell));
    EXPECT_EQ(readFile(outside + "/precious"), "x");
}

TEST_F(CellTest, ShutdownDiscardsCellsStillCheckedOut)
{
    DM_CELL *created = checkOut("new", 2);
    std::string cell = makeCell("c");
    writeFile(cell + "/subres", "old result");
    DM_CELL *key = checkOut("c", 4);
    // Writing must not touch the existing subres until the stream is properly closed, because the
    // old content has to survive the shutdown.
    DM_STREAM *result = dmOpenStream(key, "subres", "w");
    fputs("half written", result->dmfp);
    ASSERT_NE(created, nullptr);
    // TearDown calls dmShutdown once more, so a second call has to be harmless.
    dmShutdown();
    EXPECT_FALSE(exists(project + "/layout/new"));
    EXPECT_EQ(readFile(cell + "/subres"), "old result");
    // The single entry left is subres itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(cell), fs::directory_iterator()), 1) << "no temporary file left";
    EXPECT_FALSE(exists(project + "/layout/celllist"));
}

TEST_F(CellTest, FailuresOfTheFileSystemAreSystemErrors)
{
    // The view is still empty, so a plain remove succeeds. Creating a cell then fails for want of
    // its parent directory.
    fs::remove(project + "/layout");
    EXPECT_EQ(checkOut("c", 2), nullptr);
    EXPECT_EQ(reports, (std::vector<Report>{{1, "dmCheckOut"}}));
}

TEST_F(CellTest, UnwritableCellListIsFatal)
{
    DM_CELL *key = checkOut("c", 2);
    // A directory with the name of the list cannot be opened for writing, whatever the permissions
    // of the user running the test.
    fs::create_directory(project + "/layout/celllist");
    // The exit happens in a child process that inherits the checked-out cell. The parent then sees
    // the child's clean-up on the shared file system.
    EXPECT_EXIT(dmCheckIn(key, 1), testing::ExitedWithCode(2),
                literal("fatal error in function dmCheckIn: cannot update celllist for cell: c\n"));
    EXPECT_FALSE(exists(project + "/layout/c")) << "the shutdown discarded the created cell";
}
