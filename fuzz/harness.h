// Support shared by the fuzz targets. Every reported error ends a run of
// wendlok through exit(); inside `runGuarded` an exit becomes an exception
// that ends only the current input, and the files the code under test left
// open on the way are closed, so that one process runs input after input.
// The targets are linked with -Wl,--wrap=exit,--wrap=fopen,--wrap=fdopen,
// --wrap=fclose for this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs the code under test; returns the status it exited with, or -1 when
// it returned.
int runGuarded(const std::function<void()> &body);

// A scratch directory of this process for the files a target writes (in
// memory when /dev/shm can be used).
const std::string &scratchDirectory();

void writeFile(const std::string &path, const uint8_t *data, size_t size);
void writeFile(const std::string &path, const std::string &text);

// The input cut at every occurrence of `separator`.
std::vector<std::string> splitInput(const uint8_t *data, size_t size, const std::string &separator);
