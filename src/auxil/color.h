// Colour sets: the contact layers present in an area, as a bit array.
//
// Bit b is bit (b mod 32) of word (b div 32). Only the first colorWords()
// words are in use (set once from the technology file); every operation
// looks at those words only.
#pragma once
#include <cstdint>

enum { MAX_COLOR_WORDS = 64 };

struct COLOR {
    uint32_t w[MAX_COLOR_WORDS];
};

void setColorWords(int words);
int colorWords();
bool isCOLOR(const COLOR *c);
bool isCOLOR_EQ_COLOR(const COLOR *a, const COLOR *b);
// The bit number when exactly one bit is set, else -1.
int singleColorBit(const COLOR *c);
void colorClear(COLOR *c);
void colorCopy(COLOR *dst, const COLOR *src);
void colorXor(COLOR *dst, const COLOR *src);    // dst ^= src
void colorUnion(COLOR *dst, const COLOR *src);  // dst |= src
