// The parameter store: file syntax, -S arguments, lookup order, typed
// getters and their echo lines.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "auxil/message.h"
#include "auxil/param.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Drives the parameter store through its two inputs, a file and option arguments, and checks
// lookups, the typed getters and the lines they print. The store is shared by the whole process,
// so the fixture empties it before and after each test and gives each test a temporary file of its
// own. Its readFile helper writes text there and loads it, while paramAddArgument fills a second
// table that takes precedence. The getter tests walk through tables of cases and clear the store
// between them; cases that end the run happen in child processes.
struct Params : testing::Test {
    std::string path;
    void SetUp() override
    {
        progName = "wendlok";
        paramClear();
        char name[] = "/tmp/paramXXXXXX";
        int fd = mkstemp(name);
        // Only the name is needed, because readFile opens the file again by its path.
        close(fd);
        path = name;
    }
    void TearDown() override
    {
        unlink(path.c_str());
        paramClear();
    }
    void readFile(const std::string &text)
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. Opening it also truncates, so a second call replaces the
        // earlier text.
        std::ofstream(path) << text;
        paramReadFile(path.c_str());
    }
};

TEST_F(Params, FileLinesCommentsAndSections)
{
    // Inside a section a name is stored with the section and a dot in front, so both be_mode lines
    // coexist. Blanks around a value go, those within it stay ("10 20"). A name without a value is
    // stored as an empty string, which the boolean getter takes as on.
    readFile("print_time on # comment\n"
             "BEGIN sub3d\n"
             "  be_mode   2c  \n"
             "be_window 10 20\n"
             "END ignored\n"
             "be_mode 0c\n"
             "verbose\n"
             "   # only a comment\n"
             "\n");
    EXPECT_STREQ(paramFind("print_time"), "on");
    EXPECT_STREQ(paramFind("sub3d.be_mode"), "2c");
    EXPECT_STREQ(paramFind("sub3d.be_window"), "10 20");
    EXPECT_STREQ(paramFind("be_mode"), "0c");
    EXPECT_STREQ(paramFind("verbose"), "");
    EXPECT_EQ(paramGetBoolean("verbose", "off"), 1);
    // A name from a section is found only with its prefix; the bare name does not fall back to it.
    EXPECT_EQ(paramFind("be_window"), nullptr);
}

TEST_F(Params, SectionKeywordsInAnyCase)
{
    readFile("begin a\nx 1\nEnd\ny 2\n");
    EXPECT_STREQ(paramFind("a.x"), "1");
    EXPECT_STREQ(paramFind("y"), "2");
}

TEST_F(Params, BeginInsideASectionEndsTheRun)
{
    // Lines are counted from 1, and the message spells the keyword in capitals whatever the file
    // used.
    EXPECT_EXIT(readFile("begin a\nx 1\nBegin b\n"), testing::ExitedWithCode(1),
                "^wendlok: BEGIN b at line 3 while still in section a\n$");
}

TEST_F(Params, LaterSettingsWinAndOptionsBeatTheFile)
{
    // Within the file the later line wins, giving 2. An option then hides the file's value, and a
    // newer option hides the older one: 3, then 4.
    readFile("x 1\nx 2\n");
    EXPECT_STREQ(paramFind("x"), "2");
    paramAddArgument("x=3");
    EXPECT_STREQ(paramFind("x"), "3");
    paramAddArgument("x=4");
    EXPECT_STREQ(paramFind("x"), "4");
}

TEST_F(Params, ALongLineIsReadAsTwoLines)
{
    // The line is "a 1" padded with blanks to 198 characters, so b is the 199th. If the first
    // piece read were longer than 198, b would end up in the value of a instead of starting a
    // setting of its own.
    std::string line(198, ' ');
    line.replace(0, 3, "a 1");
    line += "b 2\n";
    readFile(line);
    EXPECT_STREQ(paramFind("a"), "1");
    EXPECT_STREQ(paramFind("b"), "2");
}

TEST_F(Params, TheFileTableHoldsAtMost250Settings)
{
    std::string text;
    // p0 to p249 fill the 250 places. Both p250 and p251 are dropped, but only the first of them
    // is reported.
    for (int i = 0; i < 252; i++) text += "p" + std::to_string(i) + " " + std::to_string(i) + "\n";
    CaptureStderr();
    readFile(text);
    EXPECT_EQ(GetCapturedStderr(), "error for parameter 'p250': too many parameters\n");
    EXPECT_STREQ(paramFind("p249"), "249");
    EXPECT_EQ(paramFind("p250"), nullptr);
    EXPECT_EQ(paramFind("p251"), nullptr);
}

TEST_F(Params, AnUnreadableFileLeavesTheTableAsItWas)
{
    readFile("x 1\n");
    CaptureStderr();
    // A missing file yields a message and no exit, and the settings loaded before remain.
    paramReadFile("/nonexistent/quarn.def.p");
    EXPECT_EQ(GetCapturedStderr(), "wendlok: parameter file /nonexistent/quarn.def.p is unreadable\n");
    EXPECT_STREQ(paramFind("x"), "1");
}

TEST_F(Params, OptionArguments)
{
    // Blanks around the name and the value are removed, those inside the value are kept.
    EXPECT_TRUE(paramAddArgument("  x  =  a b  "));
    EXPECT_STREQ(paramFind("x"), "a b");
    EXPECT_TRUE(paramAddArgument("flag"));
    EXPECT_STREQ(paramFind("flag"), "");
    // Arguments without a name, and a null one, count as success: false is kept for settings that
    // were refused with a message.
    EXPECT_TRUE(paramAddArgument("   ")) << "ignored without a message";
    EXPECT_TRUE(paramAddArgument("=value"));
    EXPECT_TRUE(paramAddArgument(nullptr));

    CaptureStderr();
    // The limits are 40 characters for a name and 80 for a value. One more of either is refused,
    // while a name and value exactly at the limits are stored. The message cuts an overlong name
    // short and marks the cut with an asterisk.
    EXPECT_FALSE(paramAddArgument((std::string(41, 'n') + "=1").c_str()));
    EXPECT_FALSE(paramAddArgument(("v=" + std::string(81, 'x')).c_str()));
    EXPECT_TRUE(paramAddArgument((std::string(40, 'm') + "=" + std::string(80, 'y')).c_str()));
    EXPECT_EQ(GetCapturedStderr(),
              "error for parameter 'nnnnnnnnnnnnnnnnnnnn*': too long parameter\n"
              "error for parameter 'v': too long value\n");
    EXPECT_EQ(paramFind("v"), nullptr);
    EXPECT_NE(paramFind(std::string(40, 'm').c_str()), nullptr);
}

// Only -S settings that nothing asked for are named, each once; a name
// of which one -S argument was read (the newest shadows the older) and
// file settings nobody read are not.
TEST_F(Params, UnreadOptionArgumentsAreWarnedOfOnce)
{
    readFile("other.tool 1\n");
    // Six arguments carry four names. x and flag are read below, which also covers the hidden x=1,
    // so two warnings remain, and typo gets one although it was given twice.
    for (const char *argument : {"sub3d.be_windw=20", "x=1", "x=2", "typo=a", "typo=b", "flag"})
        paramAddArgument(argument);
    paramGetReal("x", "0");
    paramGetBoolean("flag", "off");
    CaptureStderr();
    paramWarnUnreadArguments();
    EXPECT_EQ(GetCapturedStderr(),
              "wendlok: warning: -S sub3d.be_windw was not used: nothing in this run reads a setting of that name "
              "(misspelt?)\n"
              "wendlok: warning: -S typo was not used: nothing in this run reads a setting of that name "
              "(misspelt?)\n");
}

TEST_F(Params, TheOptionTableHoldsAtMost250Arguments)
{
    // Fills the option table exactly, so the next argument is refused and the call returns false.
    for (int i = 0; i < 250; i++) paramAddArgument(("o" + std::to_string(i) + "=1").c_str());
    CaptureStderr();
    EXPECT_FALSE(paramAddArgument("extra=1"));
    EXPECT_EQ(GetCapturedStderr(), "error for parameter 'extra': too many parameters\n");
}

TEST_F(Params, NumberParsing)
{
    char *end;
    // Infinity is accepted in any case, with leading blanks and a sign, but only its three letters
    // are consumed. The standard strtod would take "infinity" whole; here "inity" is left over for
    // the caller to see.
    EXPECT_EQ(paramStrtod("  -InF", &end), -INFINITY);
    EXPECT_STREQ(end, "");
    EXPECT_EQ(paramStrtod("infinity", &end), INFINITY);
    EXPECT_STREQ(end, "inity");
    EXPECT_EQ(paramStrtod("2.5e1xyz", &end), 25.0);
    EXPECT_STREQ(end, "xyz");
}

// One getter call with its value, result and printed line (without echo).
struct GetterCase {
    const char *value;  // null: not set
    // Default passed to the getter as text; null stands for no default, which gives 0 for integers
    // and on for booleans.
    const char *def;
    // Expected result as text, so that one struct serves all three getters.
    const char *result;
    // Expected line without its line end; empty when the getter should print nothing.
    const char *printed;
};

// An empty text stays empty, so a silent case is compared with no output at all rather than with a
// blank line.
std::string lineOf(const char *printed) { return printed[0] ? std::string(printed) + "\n" : ""; }

TEST_F(Params, IntegerGetter)
{
    // Fractions are cut towards zero, and values out of range stop at plus or minus 2147483647, so
    // the lower end is not the smallest int. A line appears when the number used differs from the
    // text, but infinities are clamped silently. An empty value means 1, and unreadable text gives
    // way to the default.
    GetterCase cases[] = {
        {"2.7", "0", "2", "parameter(i) n = '2.7' (set to '2')"},
        {"-2.7", "0", "-2", "parameter(i) n = '-2.7' (set to '-2')"},
        {"inf", "0", "2147483647", ""},
        {"-inf", "0", "-2147483647", ""},
        {"1e20", "0", "2147483647", "parameter(i) n = '1e20' (set to '2147483647')"},
        {"-1e20", "0", "-2147483647", "parameter(i) n = '-1e20' (set to '-2147483647')"},
        {"", "7", "1", "parameter(i) n = '' (set to '1')"},
        {"abc", "7", "7", "parameter(i) n = 'abc' (substituting default = '7')"},
        {"12", "0", "12", ""},
        {nullptr, "9", "9", ""},
        {nullptr, nullptr, "0", ""},
        {nullptr, "3.5", "3", "parameter(i) n = '3.5' (default = '3')"},
    };
    for (auto &c : cases) {
        // Without this, a case with no value would still find the setting of the case before it.
        paramClear();
        if (c.value) paramAddArgument((std::string("n=") + c.value).c_str());
        CaptureStdout();
        int result = paramGetInteger("n", c.def);
        EXPECT_EQ(std::to_string(result), c.result) << (c.value ? c.value : "unset");
        EXPECT_EQ(GetCapturedStdout(), lineOf(c.printed)) << (c.value ? c.value : "unset");
    }
}

TEST_F(Params, RealGetter)
{
    // An empty value is 0 here, whereas the integer getter makes it 1. An unreadable value takes
    // the default, which may itself be infinite.
    GetterCase cases[] = {
        {"abc", "infinity", "inf", "parameter(r) r = 'abc' (substituting default = 'inf')"},
        {"", "5", "0", "parameter(r) r = '' (set to '0')"},
        {"2.5", "0", "2.5", ""},
        {nullptr, "-1", "-1", ""},
        {nullptr, "", "0", ""},
    };
    for (auto &c : cases) {
        paramClear();
        if (c.value) paramAddArgument((std::string("r=") + c.value).c_str());
        CaptureStdout();
        char result[64];
        // Formatting with %g lets infinity and ordinary numbers be compared as text.
        snprintf(result, sizeof result, "%g", paramGetReal("r", c.def));
        EXPECT_STREQ(result, c.result) << (c.value ? c.value : "unset");
        EXPECT_EQ(GetCapturedStdout(), lineOf(c.printed)) << (c.value ? c.value : "unset");
    }
}

// No computation can use a real that is not a number: the run ends with
// the parameter error, whatever the spelling.
TEST_F(Params, ARealThatIsNotANumberEndsTheRun)
{
    // The message quotes the value as stored, so the third case shows that the comment and the
    // blanks before it are gone. Its parentheses are escaped because the expected text is a
    // regular expression.
    struct {
        const char *line, *message;
    } cases[] = {
        {"r nan\n", "^error for parameter 'r': 'nan' is not a number\n$"},
        {"r -NaN\n", "^error for parameter 'r': '-NaN' is not a number\n$"},
        {"r nan(12)  # comment\n", "^error for parameter 'r': 'nan\\(12\\)' is not a number\n$"},
    };
    for (auto &c : cases) {
        paramClear();
        readFile(c.line);
        EXPECT_EXIT(paramGetReal("r", "1"), testing::ExitedWithCode(1), c.message) << c.line;
    }
}

TEST_F(Params, BooleanGetter)
{
    // The words on and off, the digits 1 and 0 and an empty value pass silently. Other numbers are
    // cut to an integer first, so 0.5 becomes 0 and means off, while 2 and -1 mean on. Words are
    // case-sensitive: ON is not recognised and yields the default.
    GetterCase cases[] = {
        {"on", "off", "1", ""},
        {"1", "off", "1", ""},
        {"off", "on", "0", ""},
        {"0", "on", "0", ""},
        {"", "off", "1", ""},
        {"2", "off", "1", "parameter(b) b = '2' (set to 'on')"},
        {"-1", "off", "1", "parameter(b) b = '-1' (set to 'on')"},
        {"0.5", "on", "0", "parameter(b) b = '0.5' (set to 'off')"},
        {"ON", "off", "0", "parameter(b) b = 'ON' (substituting default = 'off')"},
        {"ON", "on", "1", "parameter(b) b = 'ON' (substituting default = 'on')"},
        {"yes", nullptr, "1", "parameter(b) b = 'yes' (substituting default = 'on')"},
        {nullptr, "off", "0", ""},
        {nullptr, nullptr, "1", ""},
    };
    for (auto &c : cases) {
        paramClear();
        if (c.value) paramAddArgument((std::string("b=") + c.value).c_str());
        CaptureStdout();
        int result = paramGetBoolean("b", c.def);
        EXPECT_EQ(std::to_string(result), c.result) << (c.value ? c.value : "unset");
        EXPECT_EQ(GetCapturedStdout(), lineOf(c.printed)) << (c.value ? c.value : "unset");
    }
}

TEST_F(Params, EchoLines)
{
    paramAddArgument("s=text");
    paramAddArgument("b=off");
    paramAddArgument("i=4");
    paramAddArgument("r=0.25");
    // With echo on, a getter also reports values it took over unchanged, which the tables above
    // expect to be silent. The line tells a setting from a default, and a missing string default
    // is shown as NULL.
    paramSetEcho(1);
    CaptureStdout();
    paramGetString("s", nullptr);
    paramGetString("unset", "dflt");
    paramGetString("unset", nullptr);
    paramGetBoolean("b", "on");
    paramGetBoolean("unset", "off");
    paramGetInteger("i", "0");
    paramGetInteger("unset", "3");
    paramGetReal("r", "1");
    paramGetReal("unset", "1.5");
    EXPECT_EQ(GetCapturedStdout(),
              "parameter(s) s = 'text' (set)\n"
              "parameter(s) unset = 'dflt' (default)\n"
              "parameter(s) unset = NULL (default)\n"
              "parameter(b) b = 'off' (set)\n"
              "parameter(b) unset = 'off' (default)\n"
              "parameter(i) i = '4' (set to '4')\n"
              "parameter(i) unset = '3' (default = '3')\n"
              "parameter(r) r = '0.25' (set to '0.25')\n"
              "parameter(r) unset = '1.5' (default = '1.5')\n");
    // A negative level silences the echo just as off does.
    paramSetEcho(-3);
    CaptureStdout();
    paramGetString("s", nullptr);
    EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
