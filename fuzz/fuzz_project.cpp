// Fuzz target: opening a project and a cell. The input holds, separated by
// lines "@@", the project's .dmrc, a cell name, the cell's info file and
// its cont_bln stream; the project is opened, the cell checked out, its
// cell box and edges read, the process directory looked up, and everything
// closed again.
#include <cstdlib>
#include <filesystem>

#include "database/dmincl.h"
#include "fuzz/harness.h"

namespace {

void ignoreErrors(const char *) {}

std::string projectDirectory()
{
    const std::string &dir = scratchDirectory();
    std::filesystem::create_directories(dir + "/zurpath/share/lib/process/demo");
    std::filesystem::create_directories(dir + "/project/layout/cell");
    writeFile(dir + "/zurpath/share/lib/process/processlist", "# id directory\n1 demo\n");
    setenv("ZURPATH", (dir + "/zurpath").c_str(), 1);
    dmSetErrorHandler(ignoreErrors);
    return dir + "/project";
}

void readCell(DM_CELL *key)
{
    if (DM_STREAM *info = dmOpenStream(key, "info3", "r")) {
        dmGetDesignData(info, GEO_INFO3);
        dmCloseStream(info, 1);
    }
    if (DM_STREAM *edges = dmOpenStream(key, "cont_bln", "r")) {
        for (int i = 0; i < 1000 && dmGetDesignData(edges, GEO_CONT_BLN) > 0; i++) {
        }
        dmCloseStream(edges, 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string project = projectDirectory();
    std::vector<std::string> parts = splitInput(data, size, "\n@@\n");
    parts.resize(4);
    writeFile(project + "/.dmrc", parts[0]);
    writeFile(project + "/layout/cell/info", parts[2]);
    writeFile(project + "/layout/cell/cont_bln", parts[3]);
    std::string cell = parts[1];
    runGuarded([&] {
        dmStartup("fuzz");
        if (DM_PROJECT *p = dmOpenProject(project.c_str(), 3)) {
            if (DM_CELL *key = dmCheckOut(p, cell.data(), "working", 0, "layout", 4)) {
                readCell(key);
                dmCheckIn(key, 1);
            }
            dmProjectInfo(PROCESS_FILE_PATH, p, "quarn.def.t");
            dmCloseProject(p, 2);
        }
        dmShutdown();
    });
    return 0;
}
