// Colour sets over the words in use.
#include "auxil/color.h"

namespace {
// Until setColorWords is called, the operations cover the whole array.
int wordsInUse = MAX_COLOR_WORDS;
}

void setColorWords(int words) { wordsInUse = words; }
int colorWords() { return wordsInUse; }

bool isCOLOR(const COLOR *c)
{
    for (int i = 0; i < wordsInUse; i++)
        if (c->w[i]) return true;
    return false;
}

bool isCOLOR_EQ_COLOR(const COLOR *a, const COLOR *b)
{
    for (int i = 0; i < wordsInUse; i++)
        if (a->w[i] != b->w[i]) return false;
    return true;
}

int singleColorBit(const COLOR *c)
{
    int bit = -1;
    for (int i = 0; i < wordsInUse; i++) {
        uint32_t w = c->w[i];
        if (!w) continue;
        // w & (w - 1) clears the lowest set bit, so a nonzero result means a second bit in this
        // word; bit >= 0 means an earlier word had one. With only word 1 set to 0x10, the result
        // is 32 + 4 = 36.
        if (bit >= 0 || (w & (w - 1))) return -1;
        bit = 32 * i + __builtin_ctz(w);
    }
    return bit;
}

void colorClear(COLOR *c)
{
    for (int i = 0; i < wordsInUse; i++) c->w[i] = 0;
}

void colorCopy(COLOR *dst, const COLOR *src)
{
    // Words of dst beyond those in use keep their old contents.
    for (int i = 0; i < wordsInUse; i++) dst->w[i] = src->w[i];
}

void colorXor(COLOR *dst, const COLOR *src)
{
    for (int i = 0; i < wordsInUse; i++) dst->w[i] ^= src->w[i];
}

void colorUnion(COLOR *dst, const COLOR *src)
{
    for (int i = 0; i < wordsInUse; i++) dst->w[i] |= src->w[i];
}
