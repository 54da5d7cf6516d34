// Temporary directories and scratch files.
//
// tempdir picks, among the directories of QUARN_TMPDIR (or /tmp and
// /usr/tmp), the writable one with the most free bytes; tempname creates a
// new, empty, uniquely named file there and returns its path.
#pragma once
#include <cstddef>

const char *tempdir();
char *tempname(const char *prefix, char *buffer, size_t size);
