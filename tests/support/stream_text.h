// What a writer prints to a stream, as a string.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Writer>
std::string streamText(Writer write)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    write(stream);
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
}
