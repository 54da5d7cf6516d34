// A scratch installation root and project for one test, with the database
// layer started on it and an error hook that records every report.
#pragma once
#include "database/dmincl.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "support/files.h"
#include "support/regex_text.h"

struct Report {
    int code;
    std::string context;
    bool operator==(const Report &other) const { return code == other.code && context == other.context; }
};
std::ostream &operator<<(std::ostream &out, const Report &report);

void writeFile(const std::string &path, const std::string &contents);
bool exists(const std::string &path);

class DmTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A project directory with the given .dmrc and a layout view.
    std::string makeProject(const std::string &name, const std::string &dmrc);
    // Opens the default project (release 301, process 1, lambda 1).
    DM_PROJECT *openProject();
    // A cell directory in the layout view of the default project.
    std::string makeCell(const std::string &cell);

    std::string scratch;    // everything of the test lives here
    std::string zurpath;    // installation root, canonical
    std::string project;    // the default project
    static std::vector<Report> reports;

private:
    static void record(const char *context);
};
