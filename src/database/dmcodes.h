// The packed record encoding shared by the reader and the writer: two
// 4-bit codes per byte, high half first. Codes 0..12 are base-13 digits,
// least significant first; MINUS ends the preceding field and makes the
// next one negative; SEPARATOR ends the preceding field; END ends the
// record. Every record starts at a byte boundary.
#pragma once

enum { DM_BASE = 13, DM_MINUS = 13, DM_SEPARATOR = 14, DM_END = 15 };

inline bool _dmIsDigitCode(int code)
{
    return code < DM_BASE;
}
