// A scratch copy of the shipped example project as the repository holds it:
// results a run of the example left in the working tree (subres and its
// temporary files) are not copied, so a test starts from a cell without one.
#pragma once
#include <filesystem>
#include <string>

inline void copyExampleProject(const std::string &to)
{
    namespace fs = std::filesystem;
    fs::copy(std::string(EXAMPLES_DIR) + "/project", to, fs::copy_options::recursive);
    for (const fs::directory_entry &cell : fs::directory_iterator(to + "/layout")) {
        if (!cell.is_directory()) continue;
        for (const fs::directory_entry &file : fs::directory_iterator(cell.path())) {
            const std::string name = file.path().filename().string();
            if (name == "subres" || name.rfind(".subres.", 0) == 0) fs::remove(file.path());
        }
    }
}
