// Fuzz target: the packed-record decoder. The first byte chooses the
// record format and the release rules (integer thousandths or decimal
// reals); the rest is the stream, decoded record after record.
#include <cstdio>

#include "database/dmincl.h"
#include "database/dmprivate.h"
#include "fuzz/harness.h"

namespace {

void ignoreErrors(const char *) {}

// Decodes one record of the format; -1 at the end of the stream.
int decode(FILE *fp, int which)
{
    int d[5];
    long long l;
    double f[3];
    char a[DM_MAXTEXT], s[DM_MAXTEXT], c;
    switch (which) {
    case 0: return _dmUnpack(fp, "DDDDD", &d[0], &d[1], &d[2], &d[3], &d[4]);
    case 1: return _dmUnpack(fp, "WWWWW", &d[0], &d[1], &d[2], &d[3], &d[4]);
    case 2: return _dmUnpack(fp, "L F", &l, &f[0]);
    case 3: return _dmUnpack(fp, "FFF", &f[0], &f[1], &f[2]);
    case 4: return _dmUnpack(fp, "AS", a, s);
    case 5: return _dmUnpack(fp, "CDC", &c, &d[0], &c);
    case 6: return _dmUnpack(fp, "DWLFASC", &d[0], &d[1], &l, &f[0], a, s, &c);
    default: return _dmUnpack(fp, "DX", &d[0]);  // an unknown letter
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    dmSetErrorHandler(ignoreErrors);
    _dmApplyRelease(data[0] & 8 ? 3 : 301);
    FILE *fp = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
    if (!fp) return 0;
    runGuarded([&] {
        for (int record = 0; record < 1000 && decode(fp, data[0] & 7) >= 0; record++) {
        }
    });
    fclose(fp);
    return 0;
}
