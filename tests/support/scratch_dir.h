// A test fixture with a fresh directory of its own under /tmp, removed with
// everything in it after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchDirTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/wendloktestXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};
