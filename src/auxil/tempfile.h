// Temporary directories and scratch files.
//
// tempdir picks, among the directories of QUARN_TMPDIR (or /tmp and
// /usr/tmp), the writable one with the most free bytes; tempname creates a
// new, empty, uniquely named file there and returns its path. tempfile
// creates one the same way and returns it open for reading and writing,
// its name already removed: the file is reached only through the stream,
// never again by a name that someone else could replace.
#pragma once
#include <cstddef>
#include <cstdio>

const char *tempdir();
char *tempname(const char *prefix, char *buffer, size_t size);
FILE *tempfile(const char *prefix);
