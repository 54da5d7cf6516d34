// The technology reader: the items it keeps, the version, coding and
// colour-word refusals, and the structure error of every section.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "auxil/color.h"
#include "auxil/message.h"
#include "scan_fixture.h"
#include "support/regex_text.h"
#include "wendlok/techfile.h"

namespace {

// A version-2.4 file: two colour words, masks of kinds 1 and 0, a value
// of 3 after the mask list, every skipped section, two technology.file.sublayers.
const std::string header = "# 2 4\n0\n2\n";
// The helpers below look for the first occurrence of a piece of text, so an edit here can move the
// place where a case cuts or replaces. The value line, for example, holds the first digit 3 of the
// whole file, and a case relies on that.
const std::string masks = "2\ncsub 1 contact\ncwel 0 well\n3 value\n";
// The words in the lines name the section they stand in, so a cut inside "elev" ends the file in
// section 11 and the expected error number can be read off the case. Sections 3 to 5 are single
// lines; the later ones begin with a count, and the 0 closes the run of section 9.
const std::string skipped =
    "rules 3\nrules 4\nrules 5\n"
    "1\nsix\n1\nseven\n1\neight\n2\nnine a\nnine b\n0\n"
    "1\nten\n1 0\neleven\n1 0\ntwelve\n1\nthirteen\n";
// Each line gives a name followed by the values s and t. The line feed after the last one is
// required.
const std::string layers = "2\ntop 10 0\nbulk 5 -10\n";
const std::string good = header + masks + skipped + layers;

// Changes only the first occurrence, in its own copy of the text. The check inside is an
// expectation because ASSERT macros cannot be used in a function that returns a value; if `from`
// is missing, the failure is recorded and replace then throws out_of_range.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// The text up to and including `through`, as if the file ended there.
std::string cutAfter(const std::string &text, const std::string &through)
{
    // The first match counts: cutting `good` after "3" ends it at the value behind the mask list,
    // not in a later section.
    size_t at = text.find(through);
    EXPECT_NE(at, std::string::npos) << through;
    return text.substr(0, at + through.size());
}

// Every test writes its texts to one temporary file of its own and reads them back through
// readTechnology. The reader also sets the number of colour words for the whole process, so that
// has to be undone as well as the file removed.
class Techfile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/techXXXXXX";
        ASSERT_NE(mkstemp(name), -1);
        path = name;
    }
    void TearDown() override
    {
        unlink(path.c_str());
        // Back to the maximum, so that the 2 colour words of these files do not carry over into
        // later tests.
        setColorWords(MAX_COLOR_WORDS);
    }
    // Only for texts the reader accepts, because a refusal ends the process. Cases that expect one
    // write the file themselves and read it in a child.
    void read(const std::string &text)
    {
        // The temporary stream is closed at the end of this statement, so the text is complete on
        // disk before the reader opens it. Opening it also discards the text of the previous case.
        std::ofstream(path, std::ios::binary) << text;
        technology = readTechnology(nullptr, nullptr, path.c_str());
    }
    std::string path;
    runTechnology_t technology = {};
};

TEST_F(Techfile, KeepsColourWordsMasksAndSublayers)
{
    read(good);
    EXPECT_EQ(colorWords(), 2);
    EXPECT_EQ(technology.file.maskCount, 2);
    EXPECT_EQ(technology.file.kind1MaskCount, 1);
    EXPECT_TRUE(technology.file.useMaxFeSize);  // 3 - 1 > 1
    EXPECT_STREQ(technology.path, path.c_str());
    // Stops the test if the count is wrong, before the entries are indexed.
    ASSERT_EQ(technology.file.sublayerCount, 2);
    EXPECT_STREQ(technology.file.sublayers[0].name, "top");
    EXPECT_EQ(technology.file.sublayers[0].s, 10);
    EXPECT_EQ(technology.file.sublayers[0].t, 0);
    EXPECT_STREQ(technology.file.sublayers[1].name, "bulk");
    EXPECT_EQ(technology.file.sublayers[1].s, 5);
    EXPECT_EQ(technology.file.sublayers[1].t, -10);
}

TEST_F(Techfile, ValueAfterTheMaskListSwitchesMaxFeSize)
{
    // The switch is on when the value less one exceeds the number of masks of kind 1. Masks of
    // kind 0 do not count: of the three masks in the first two cases only two matter, so 4
    // switches it on and 3 does not.
    struct Case {
        std::string masks;
        bool expected;
    };
    const Case cases[] = {
        {"3\ncsub 1 a\ncwel 1 b\nnwell 0 c\n4 rest\n", true},   // 4 - 1 > 2
        {"3\ncsub 1 a\ncwel 1 b\nnwell 0 c\n3 rest\n", false},  // 3 - 1 = 2
        {"0\n2 rest\n", true},
        {"0\n1 rest\n", false},
    };
    for (const Case &c : cases) {
        read(replaced(good, masks, c.masks));
        EXPECT_EQ(technology.file.useMaxFeSize, c.expected) << c.masks;
    }
}

TEST_F(Techfile, ReadsVersionsTwoTwoToTwoFive)
{
    // The minor-5 section comes only in version 2.5; in 2.4 the count after
    // the run of sections belongs to section 10.
    const std::string withMinor5 = replaced(good, "0\n1\nten\n", "0\n1\nninety-one\n1\nten\n");
    // The last text shows that the blank after the # may be missing and that a carriage return at
    // the end of the version line does no harm.
    const std::string files[] = {replaced(good, "# 2 4", "# 2 2"), replaced(good, "# 2 4", "# 2 3"), good,
                                 replaced(withMinor5, "# 2 4", "# 2 5"), replaced(good, "# 2 4", "#2 4\r")};
    for (const std::string &text : files) {
        read(text);
        EXPECT_EQ(technology.file.sublayerCount, 2) << text.substr(0, 6);
        // The last sublayer is checked because it comes after all the skipped sections; a section
        // read with the wrong length would shift everything behind it.
        EXPECT_STREQ(technology.file.sublayers[1].name, "bulk");
    }
}

// The cases follow the order of the file. Coding 2 has no message of its own: that it is accepted
// shows in the run getting as far as the colour words, where 0 is refused.
TEST_F(Techfile, RefusesWhatItCannotRead)
{
    const std::string minor5 = replaced(replaced(good, "# 2 4", "# 2 5"), "0\n1\nten\n", "0\n1\nninety-one\n1\nten\n");
    struct Case {
        const char *what;
        std::string text;
        std::string message;
    };
    // n tells where reading failed: the section number in most cases, 91 for the section found
    // only in version 2.5, and 19 where a count was expected but no digit came, be it for a wrong
    // character or the end of the file.
    const std::string structure = "error in reading technology file (n = ";
    const Case cases[] = {
        {"version 1.4", replaced(good, "# 2 4", "# 1 4"),
         "old technology file: use plomb to update your technology file!"},
        {"no version line", good.substr(header.find('\n') + 1),
         "old technology file: use plomb to update your technology file!"},
        {"version 2.1", replaced(good, "# 2 4", "# 2 1"), "incompatible version of technology file"},
        {"version 2.6", replaced(good, "# 2 4", "# 2 6"), "incompatible version of technology file"},
        {"version 3.2", replaced(good, "# 2 4", "# 3 2"), "incompatible version of technology file"},
        {"coding 1", replaced(good, "# 2 4\n0\n", "# 2 4\n1\n"), "cannot read this coded technology file"},
        {"coding 2 accepted, no colour words", replaced(good, "# 2 4\n0\n2\n", "# 2 4\n2\n0\n"),
         "technology file gives 0 colour words; 1 to 64 are supported"},
        {"65 colour words", replaced(good, "# 2 4\n0\n2\n", "# 2 4\n0\n65\n"),
         "technology file gives 65 colour words; 1 to 64 are supported"},
        {"blank after mask count", replaced(good, "2\ncsub", "2 \ncsub"), structure + "1)"},
        {"mask without kind", replaced(good, "cwel 0 well\n", "cwel well\n"), structure + "1)"},
        {"end after the value", cutAfter(good, "3"), structure + "2)"},
        {"end in line 3", cutAfter(good, "rul"), structure + "3)"},
        {"end in line 4", cutAfter(good, "rules 4"), structure + "4)"},
        {"end in line 5", cutAfter(good, "rules 5"), structure + "5)"},
        {"end in section 6", cutAfter(good, "si"), structure + "6)"},
        {"section 7 empty", replaced(good, "1\nseven\n", "0\n"), structure + "7)"},
        {"end in section 7", cutAfter(good, "sev"), structure + "7)"},
        {"section 8 empty", replaced(good, "1\neight\n", "-1\n"), structure + "8)"},
        {"end in section 8", cutAfter(good, "eig"), structure + "8)"},
        {"end in run 9", cutAfter(good, "nine b"), structure + "9)"},
        {"end in minor-5 section", cutAfter(minor5, "ninety"), structure + "91)"},
        {"end in section 10", cutAfter(good, "te"), structure + "10)"},
        {"end in section 11", cutAfter(good, "elev"), structure + "11)"},
        {"end in section 12", cutAfter(good, "twel"), structure + "12)"},
        {"end in section 13", cutAfter(good, "thirt"), structure + "13)"},
        {"no line feed after the last sublayer", cutAfter(good, "bulk 5 -10"), structure + "14)"},
        {"sublayer with two items", replaced(good, "bulk 5 -10", "bulk 5"), structure + "14)"},
        {"no digit", replaced(good, "1\nsix\n", "x\nsix\n"), structure + "19)"},
        {"end before the technology.file.sublayers", cutAfter(good, "thirteen\n"), structure + "19)"},
        {"no technology.file.sublayers", replaced(good, layers, "0\n"), "error: no sublayers found in technology data!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the child is started, which then finds the finished file under the same
        // path.
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EXIT(
            {
                progName = "wendlok";
                readTechnology(nullptr, nullptr, path.c_str());
            },
            testing::ExitedWithCode(1), exactly("wendlok: " + c.message + "\n"));
    }
}

// The file chosen by -e, -E or by default, through the real program.
class TechfileChoice : public celltest::CellTest {};

TEST_F(TechfileChoice, DefaultVariantAndGivenPath)
{
    // The cell has no edges, so the outcome of each run depends on the technology file alone.
    writeCell("empty", {0, 0, 10, 10}, {});
    celltest::Outcome byDefault = runWendlok("empty", {"-v"});
    EXPECT_EQ(byDefault.status, 0) << byDefault.err;
    EXPECT_NE(byDefault.out.find("technology file: $ZURPATH/share/lib/process/test/quarn.def.t\n"), std::string::npos)
        << byDefault.out;

    // The variant takes the place of "def" in the default file name. The message keeps $ZURPATH as
    // a word, which makes the expected text independent of where the tests are installed.
    celltest::Outcome variant = runWendlok("empty", {"-e", "nosuch"});
    EXPECT_EQ(variant.status, 1);
    EXPECT_EQ(variant.err, "wendlok: $ZURPATH/share/lib/process/test/quarn.nosuch.t: no such technology file\n");

    // A path given with -E is used as it stands, so the error is that of the failed open and not
    // the one about a missing technology file.
    std::string missing = cells->root + "/missing.t";
    celltest::Outcome given = runWendlok("empty", {"-E", missing});
    EXPECT_EQ(given.status, 1);
    EXPECT_EQ(given.err, "wendlok: Can't open \"" + missing + "\" with mode \"r\" (No such file or directory)\n");
}

}  // namespace
