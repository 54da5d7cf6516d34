// The whole content of a file, as a string ("" when it cannot be read).
#pragma once
#include <fstream>
#include <sstream>
#include <string>

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}
