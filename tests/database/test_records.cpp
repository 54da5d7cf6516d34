// Packed records: decoding of known byte sequences, the end of a stream,
// and writer/reader round trips for every field letter in both release rules.
#include "dmfixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Opening a project of the release puts its record rules in force.
void useRelease(DmTest *, const std::string &dir, int release)
{
    std::string dmrc = std::to_string(release) + "\n1\n1\n0\n";
    writeFile(dir + "/.dmrc", dmrc);
    // A fatal assertion leaves only this function, so the calling test would go on after a failure
    // here.
    ASSERT_NE(dmOpenProject(dir.c_str(), 3), nullptr);
}

FILE *bytesFile(const std::string &bytes)
{
    // tmpfile opens in binary update mode and deletes the file on close. The rewind is needed to
    // read what was just written.
    FILE *file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

std::string packedBytes(FILE *file)
{
    std::string bytes;
    rewind(file);
    // The character is kept in an int, so that a byte of 0xFF is not mistaken for EOF.
    for (int c; (c = fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    return bytes;
}

} // namespace

class RecordTest : public DmTest {
protected:
    // The directory starts with an empty .dmrc, which useRelease overwrites before opening the
    // project.
    void use(int release) { useRelease(this, makeProject("r" + std::to_string(release), ""), release); }
};

TEST_F(RecordTest, DecodesTheDocumentedIntegerRecords)
{
    use(301);
    int v[5] = {-1, -1, -1, -1, -1};
    // Each byte holds two codes, the high half first. A is 10; D is a minus sign and also ends the
    // number before it, so D 3 is -3. E separates and F ends the record. Digits are in base 13,
    // lowest first: 5 2 1 is 5 + 2*13 + 1*169 = 200.
    FILE *file = bytesFile("\xAD\x3E\x0E\x52\x1E\x7F");
    EXPECT_EQ(_dmUnpack(file, "DDDDD", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{10, -3, 0, 200, 7}));
    fclose(file);

    // The run of E codes after A gives no empty fields, so -3 is still the second value. Blanks,
    // tabs and line feeds in the format take no argument, and the fields still wanted after the
    // end of the record are filled with 0.
    file = bytesFile("\xAE\xEE\xD3\xEE\x0E\xF0");
    EXPECT_EQ(_dmUnpack(file, "W W\tW\nWW", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{10, -3, 0, 0, 0}));
    fclose(file);
    EXPECT_TRUE(reports.empty());
}

TEST_F(RecordTest, RealFieldFollowsTheReleaseRule)
{
    // The codes are 2 E 5 0 F F. Release 301 takes 2 as the integer part and 5 0 as the fraction
    // .05. Release 3 takes the 2 as a count of thousandths, which gives 0.002.
    for (auto [release, expected] : {std::pair{301, 2.05}, {3, 0.002}}) {
        use(release);
        double value = -1;
        FILE *file = bytesFile("\x2E\x50\xFF");
        EXPECT_EQ(_dmUnpack(file, "F", &value), 1);
        EXPECT_DOUBLE_EQ(value, expected) << "release " << release;
        fclose(file);
    }
}

TEST_F(RecordTest, WriterProducesTheDocumentedBytes)
{
    use(301);
    FILE *file = tmpfile();
    EXPECT_EQ(_dmPack(file, "DDDDD", 10, -3, 0, 200, 7), 5);
    EXPECT_EQ(_dmPack(file, "F", 2.05), 1);
    // These are the byte sequences decoded in the two tests above. The second record starts on a
    // new byte, and its last F fills the byte.
    EXPECT_EQ(packedBytes(file), std::string("\xAD\x3E\x0E\x52\x1E\x7F\x2E\x50\xFF"));
    fclose(file);
}

TEST_F(RecordTest, UnknownLetterIsReportedAndSkipped)
{
    use(301);
    int a = 0, b = 0;
    FILE *file = bytesFile("\x1E\x2F");
    // X has no matching argument. It must not use up a pointer or a value from the file, or the
    // last D would not store 2 in b.
    EXPECT_EQ(_dmUnpack(file, "DXD", &a, &b), 2);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(reports, (std::vector<Report>{{2, "_dmUnpack: bad fmt"}}));
    fclose(file);
}

// One record of every letter, written and read back.
struct AllLetters {
    int d, w;
    long long l;
    double f;
    std::string a, s;
    int c;
    int last;
};

// The parameter is the release number, so the same cases run under both record rules.
class AllLettersRoundTrip : public RecordTest, public testing::WithParamInterface<int> {};

TEST_P(AllLettersRoundTrip, ReadsBackWhatWasWritten)
{
    int release = GetParam();
    use(release);
    // The values sit at the limits of the encoding: the ends of the integer ranges, and 12, 13 and
    // 169, where a base-13 number grows from one digit to two and then three. 2147483.647 is the
    // largest real for release 3, since its thousandths just fit in 32 bits.
    const AllLetters cases[] = {
        {0, 0, 0, 0.0, "", "", 0, 0},
        {1, -1, -1, -2.05, "a", "Hello, world", 255, -7},
        {2147483647, -2147483647 - 1, 9223372036854775807LL, 1234.5, "~!@ #", "x", 0xE0, 12},
        {-13, 169, -9223372036854775807LL - 1, -0.001, std::string("\xA9\xAB\x01", 3), "", 0x0F, 13},
        {12, 13, 169, 2147483.647, "tab\there", "line\nfeed", 0xDE, -2147483647},
    };
    for (const AllLetters &in : cases) {
        FILE *file = tmpfile();
        ASSERT_EQ(_dmPack(file, "DWLFASCD", in.d, in.w, in.l, in.f, in.a.c_str(), in.s.c_str(), in.c, in.last), 8);
        // A second record follows directly, so a reader that takes too much or too little of the
        // first one gets a wrong value here.
        ASSERT_EQ(_dmPack(file, "D", 99), 1);
        rewind(file);
        AllLetters out{};
        char a[DM_MAXTEXT], s[DM_MAXTEXT], c = 0;
        int next = 0;
        ASSERT_EQ(_dmUnpack(file, "DWLFASCD", &out.d, &out.w, &out.l, &out.f, a, s, &c, &out.last), 8);
        ASSERT_EQ(_dmUnpack(file, "D", &next), 1);
        EXPECT_EQ(out.d, in.d);
        EXPECT_EQ(out.w, in.w);
        EXPECT_EQ(out.l, in.l);
        // Release 3 stores whole thousandths, so the expected value is rounded the same way.
        double expected = release == 3 ? std::nearbyint(in.f * 1000) / 1000 : in.f;
        EXPECT_DOUBLE_EQ(out.f, expected) << "release " << release;
        EXPECT_EQ(std::string(a), in.a);
        EXPECT_EQ(std::string(s), in.s);
        // Plain char may be signed, and 0xE0 would then compare as a negative number.
        EXPECT_EQ(static_cast<unsigned char>(c), in.c);
        EXPECT_EQ(out.last, in.last);
        EXPECT_EQ(next, 99) << "the next record starts at a byte boundary";
        fclose(file);
    }
    EXPECT_TRUE(reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Releases, AllLettersRoundTrip, testing::Values(301, 3));

// A raw byte is followed by the next field without a separator; this
// record puts every kind of field behind a byte and behind a text.
TEST_F(RecordTest, FieldsAfterBytesAndTextsRoundTrip)
{
    use(301);
    // Bytes such as 0xFF, 0xEE and 0xD0 consist of halves that mean end, separator and minus in a
    // number. They must pass through as data and must not affect the field behind them.
    struct Row {
        int c1, c2;
        std::string a;
        int c3;
        double f;
        int c4, d;
        std::string s;
        int w;
    } rows[] = {
        {0, 0, "", 0, 0.0, 0, 0, "", 0},
        {0xFF, 0xEE, "ab", 0xD0, -0.5, 0x12, -4, "", 5},
        {0x7F, 0x00, "", 0xFF, 3.25, 0xE1, 40000, "q", -1},
    };
    for (const Row &in : rows) {
        FILE *file = tmpfile();
        ASSERT_EQ(_dmPack(file, "CCACFCDSW", in.c1, in.c2, in.a.c_str(), in.c3, in.f, in.c4, in.d, in.s.c_str(), in.w), 9);
        rewind(file);
        char c1, c2, c3, c4, a[DM_MAXTEXT], s[DM_MAXTEXT];
        double f;
        int d, w;
        ASSERT_EQ(_dmUnpack(file, "CCACFCDSW", &c1, &c2, a, &c3, &f, &c4, &d, s, &w), 9);
        EXPECT_EQ(static_cast<unsigned char>(c1), in.c1);
        EXPECT_EQ(static_cast<unsigned char>(c2), in.c2);
        EXPECT_EQ(std::string(a), in.a);
        EXPECT_EQ(static_cast<unsigned char>(c3), in.c3);
        EXPECT_DOUBLE_EQ(f, in.f);
        EXPECT_EQ(static_cast<unsigned char>(c4), in.c4);
        EXPECT_EQ(d, in.d);
        EXPECT_EQ(std::string(s), in.s);
        EXPECT_EQ(w, in.w);
        fclose(file);
    }
}

TEST_F(RecordTest, WriterRefusesValuesItCannotEncode)
{
    // Each release has its own limit for reals: 3e9 has an integer part beyond 32 bits, and
    // 2147484.0 gives 2147484000 thousandths, more than 2147483647.
    struct Case {
        int release;
        double f;
        const char *text;
    } cases[] = {
        {301, INFINITY, ""},
        {301, NAN, ""},
        {301, 3e9, ""},
        {3, 2147484.0, ""},
        {301, 1.0, "\xC8"},  // character 200
    };
    for (const Case &c : cases) {
        use(c.release);
        FILE *file = tmpfile();
        // The 5 in front could be encoded, but no part of the record may reach the file when a
        // later field is refused.
        EXPECT_EQ(_dmPack(file, "DFA", 5, c.f, c.text), -1) << c.f;
        EXPECT_EQ(packedBytes(file), "") << "nothing written";
        fclose(file);
    }
}

TEST_F(RecordTest, LongTextIsCutToTheBuffer)
{
    use(301);
    std::string text(DM_MAXTEXT + 10, 'x');
    FILE *file = tmpfile();
    // The writer does not shorten the text. The cut happens in the reader, which must still pass
    // over the remaining characters to find the 3 behind them.
    ASSERT_EQ(_dmPack(file, "AD", text.c_str(), 3), 2);
    rewind(file);
    char buffer[DM_MAXTEXT];
    int after = 0;
    EXPECT_EQ(_dmUnpack(file, "AD", buffer, &after), 2);
    // One place of the buffer goes to the terminator.
    EXPECT_EQ(std::string(buffer), text.substr(0, DM_MAXTEXT - 1));
    EXPECT_EQ(after, 3);
    fclose(file);
}

namespace {

// The codes of a number: base-13 digits, least significant first.
std::string digitCodes(unsigned long long m)
{
    std::string codes;
    // The body runs at least once, so 0 gives one digit instead of none. For 200 the codes are 5,
    // 2, 1.
    do {
        codes += static_cast<char>(m % 13);
        m /= 13;
    } while (m > 0);
    return codes;
}

// Codes (one per char, 0..15) two to a byte, the high half first.
std::string packCodes(std::string codes)
{
    // An odd number of codes is filled up with the end code: 5, 2, 15 becomes the bytes 0x52 0xFF.
    if (codes.size() % 2) codes += '\x0F';
    std::string bytes;
    for (size_t i = 0; i < codes.size(); i += 2) bytes += static_cast<char>(codes[i] << 4 | codes[i + 1]);
    return bytes;
}

} // namespace

// Every field keeps to its range and no field is read without end: a
// number beyond its bits, a run of digits or text that never stops (as a
// device full of zeros would give) is the read error, once, and the
// record is not taken.
TEST_F(RecordTest, FieldsBeyondTheirBoundsAreReadErrors)
{
    use(301);
    const std::string minus(1, '\x0D'), end(1, '\x0F');
    // Cases come in pairs around each limit; with the minus sign the magnitude may be one larger.
    // W of 2^32 + 100 would look like 100 if it were cut to 32 bits. The endless runs have an even
    // number of codes, so packCodes adds no end code. The run of zeros keeps the value at 0, so
    // the reader has to limit the digits and not only the value.
    struct {
        const char *name, *format;
        std::string codes;
        bool accepted;
    } cases[] = {
        {"largest D", "D", digitCodes(2147483647ULL) + end, true},
        {"smallest D", "D", minus + digitCodes(2147483648ULL) + end, true},
        {"D of 2^31", "D", digitCodes(2147483648ULL) + end, false},
        {"D below -2^31", "D", minus + digitCodes(2147483649ULL) + end, false},
        {"W of 2^32 + 100", "W", digitCodes(4294967396ULL) + end, false},
        {"largest L", "L", digitCodes(9223372036854775807ULL) + end, true},
        {"L of 2^63", "L", digitCodes(9223372036854775808ULL) + end, false},
        {"F with an integer part beyond 32 bits", "F", digitCodes(4294967296ULL) + end, false},
        {"digits that never end", "D", std::string(100000, '\0'), false},
        {"fraction digits that never end", "F", std::string(1, '\x01') + "\x0E" + std::string(100000, '\x01'), false},
        {"text that never ends", "A", std::string(200000, '\x01'), false},
    };
    for (auto &c : cases) {
        reports.clear();
        FILE *file = bytesFile(packCodes(c.codes));
        char buffer[DM_MAXTEXT];
        long long wide = 0;
        int narrow = 0;
        double real = 0;
        // The pointer must match the width that the letter stores; an L written through the int
        // would overrun it.
        void *destination = c.format[0] == 'L' ? (void *)&wide
                            : c.format[0] == 'F' ? (void *)&real
                            : c.format[0] == 'A' ? (void *)buffer
                                                 : (void *)&narrow;
        int fields = _dmUnpack(file, c.format, destination);
        fclose(file);
        if (c.accepted) {
            EXPECT_EQ(fields, 1) << c.name;
            EXPECT_TRUE(reports.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(fields, -1) << c.name;
        std::string what = c.format[0] == 'A' ? "text too long" : "number out of range";
        // Comparing the whole list also shows that a failing field is reported exactly once.
        EXPECT_EQ(reports, (std::vector<Report>{{15, "_dmUnpack: " + what}})) << c.name;
    }
}
