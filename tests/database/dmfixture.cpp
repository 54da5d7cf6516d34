/*
 * Builds a temporary installation root and a default project for each test and starts the database
 * layer on them, with a hook that stores reports in a static list. SetUp creates the directories
 * before starting the layer, and TearDown stops the layer before deleting them. The helpers add
 * further projects and cells below the same scratch directory.
 */
#include "dmfixture.h"
#include "support/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::vector<Report> DmTest::reports;

std::ostream &operator<<(std::ostream &out, const Report &report)
{
    return out << "{" << report.code << ", \"" << report.context << "\"}";
}

void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

bool exists(const std::string &path)
{
    // symlink_status looks at a link itself, so a dangling link counts as present. The error code
    // keeps a failing lookup from throwing.
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

void DmTest::record(const char *context)
{
    reports.push_back({dmErrorCode, context ? context : "(null)"});
}

void DmTest::SetUp()
{
    char name[] = "/tmp/dmtestXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    // Tests compare this path with the layer's canonical ones, so links in it are resolved first.
    scratch = fs::canonical(name).string();
    zurpath = scratch + "/zurpath";
    fs::create_directories(zurpath + "/share/lib/process/demo");
    writeFile(zurpath + "/share/lib/process/processlist", "# id directory\n1 demo\n");
    project = makeProject("project", "301\n1\n1\n0\n");
    setenv("ZURPATH", zurpath.c_str(), 1);
    unsetenv("CWD");
    reports.clear();
    dmErrorCode = 0;
    dmSetErrorHandler(record);
    dmStartup("dmtest");
}

void DmTest::TearDown()
{
    dmShutdown();
    dmSetErrorHandler(nullptr);
    fs::remove_all(scratch);
}

std::string DmTest::makeProject(const std::string &name, const std::string &dmrc)
{
    std::string directory = scratch + "/" + name;
    fs::create_directories(directory + "/layout");
    writeFile(directory + "/.dmrc", dmrc);
    return directory;
}

DM_PROJECT *DmTest::openProject()
{
    return dmOpenProject(project.c_str(), 3);
}

std::string DmTest::makeCell(const std::string &cell)
{
    std::string directory = project + "/layout/" + cell;
    fs::create_directories(directory);
    return directory;
}
