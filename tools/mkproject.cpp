// mkproject: makes a project, and when asked the process it uses, from a
// substrate stack as fabs publish it.
//
// With -L layers (resistivity in ohm cm and thickness in micrometres, from
// the surface down; the last layer is the bulk and has no thickness) the
// process is made in an installation root (-z, or $ZURPATH): its directory
// share/lib/process/<name>/ with the technology file quarn.def.t (the
// masks and the sublayers, conductivity 100 / resistivity S/m, tops from 0
// downwards in micrometres) and the parameter file quarn.def.p (window,
// target error and element area), and its line in share/lib/process/processlist under the
// next free id; a stack of three or more layers gets its Green's-function
// table compiled by mktable (next to this program, else on the PATH). With
// -p an existing process of the root is used instead.
// The project directory gets its .dmrc (release 301, the process id,
// lambda, 0) and an empty layout view. Every file is written whole; all
// checks come first, so a refused command leaves nothing behind. At the
// end the project is opened through the database layer and the process's
// technology file looked up, as wendlok will.
#include "toolbase.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const usage =
    "Usage: mkproject [-z root] [-P name] -L 'name resistivity thickness' ... -L 'name resistivity'\n"
    "                 -w window {-t target | -a area} [-m masks] [-l lambda] project-dir\n"
    "       mkproject [-z root] -p process-id [-l lambda] project-dir\n";

const char *const help =
    "Makes the project <project-dir> for wendlok and the companion commands, and,\n"
    "from a substrate stack, the process it uses in an installation root.\n"
    "\n"
    "  -L 'name rho t'  a substrate layer from the surface down: resistivity rho in\n"
    "                   ohm cm, thickness t in micrometres; the last layer is the\n"
    "                   bulk and has no thickness (repeat -L for every layer)\n"
    "  -w window        sub3d.be_window in micrometres (or inf)\n"
    "  -t target        sub3d.target_error: the relative error goal (for example 0.05)\n"
    "  -a area          sub3d.max_be_area in square micrometres (with -t: a bound)\n"
    "  -m masks         contact masks, separated by commas (default csub,cwel)\n"
    "  -P name          the process's name (default: the project's folder name)\n"
    "  -p id            use process <id> of the installation root; no -L\n"
    "  -z root          the installation root, made when missing (default $ZURPATH)\n"
    "  -l lambda        lambda in micrometres (default 1)\n"
    "  -h               this text\n"
    "\n"
    "For a stack of three or more layers mktable compiles the Green's-function\n"
    "table. See doc/getting-started.md.\n";

// A thickness of 0 doubles as the mark of the bulk. It can only come from a missing third word,
// since parseLayer refuses a typed 0, and checkStack and technologyText both rely on that.
struct Layer {
    std::string name;
    double resistivity, thickness;  // ohm cm, micrometres (0 for the bulk)
};

// The numbers stay text so that the files get them exactly as typed; they are parsed only to check
// them. An empty string means that the option was not given, which is how parseCommandLine tells a
// new process from an existing one.
struct Options {
    std::string root, name, processId, window, target, area, masks = "csub,cwel", lambda = "1", project;
    std::vector<Layer> layers;
};

[[noreturn]] void failWithUsage(const std::string &message)
{
    fprintf(stderr, "mkproject: %s\n%s", message.c_str(), usage);
    exit(1);
}

// Needs the whole text to be one finite number above zero: "5um", "0", "nan" and "inf" all fail.
// value is overwritten even when the result is false.
bool positiveNumber(const std::string &text, double &value)
{
    char *end;
    value = strtod(text.c_str(), &end);
    return !text.empty() && !*end && std::isfinite(value) && value > 0;
}

// Blanks and '#' are excluded because these names become fields of lines whose fields are
// separated by blanks, in the technology file and the process list. A name has 1 to 35 characters
// and does not begin with a digit.
bool isWord(const std::string &text)
{
    if (text.empty() || text.size() > 35 || isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

Layer parseLayer(const std::string &text)
{
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // The test for an empty list protects w[0], since -L may be given an empty or blank text.
    Layer layer{w.empty() ? "" : w[0], 0, 0};
    // The size test comes first and short-circuits, so w[0], w[1] and w[2] are read only when they
    // exist. With two words the thickness keeps its 0.
    bool good = (w.size() == 2 || w.size() == 3) && isWord(w[0]) && w[0] != "metalization" &&
                positiveNumber(w[1], layer.resistivity) && (w.size() == 2 || positiveNumber(w[2], layer.thickness));
    if (!good)
        failWithUsage("-L " + text + ": give a name (a word), a resistivity in ohm cm and, but for the bulk, "
                      "a thickness in micrometres, each above 0");
    return layer;
}

void checkStack(const std::vector<Layer> &layers)
{
    // Enforces that exactly the last layer lacks a thickness. "epi 10 5" followed by "sub 0.02"
    // passes; the other way round "sub" fails because it is not last and has none. A single layer,
    // only a bulk, passes too.
    for (size_t i = 0; i < layers.size(); i++) {
        bool last = i + 1 == layers.size();
        if (last && layers[i].thickness > 0)
            failWithUsage("-L " + layers[i].name + ": the last layer is the bulk below the others: give no thickness");
        if (!last && layers[i].thickness == 0)
            failWithUsage("-L " + layers[i].name + ": only the last layer (the bulk) goes without a thickness");
        if (!last && layers[i].thickness < 0.001)
            failWithUsage("-L " + layers[i].name + ": a layer is at least 0.001 um thick");
    }
}

std::vector<std::string> maskNames(const std::string &text)
{
    std::vector<std::string> names;
    std::istringstream items(text);
    // An empty item, as in "a,,b", is no word and is refused. An empty text gives no items at all
    // and is caught by the count below.
    for (std::string item; std::getline(items, item, ',');) {
        if (!isWord(item)) failWithUsage("-m " + text + ": give mask names (words) separated by commas");
        names.push_back(item);
    }
    if (names.empty() || names.size() > 64) failWithUsage("-m needs 1 to 64 mask names");
    return names;
}

Options parseCommandLine(int argc, char **argv)
{
    Options options;
    for (int c; (c = getopt(argc, argv, "z:P:p:L:w:t:a:m:l:h")) != -1;) {
        switch (c) {
        case 'z': options.root = optarg; break;
        case 'P': options.name = optarg; break;
        case 'p': options.processId = optarg; break;
        // Layers are kept in the order typed, which is their order from the surface down. Each is
        // checked on its own here, the stack as a whole only after the loop.
        case 'L': options.layers.push_back(parseLayer(optarg)); break;
        case 'w': options.window = optarg; break;
        case 't': options.target = optarg; break;
        case 'a': options.area = optarg; break;
        case 'm': options.masks = optarg; break;
        case 'l': options.lambda = optarg; break;
        case 'h': printf("%s\n%s", usage, help); exit(0);
        default: fprintf(stderr, "%s", usage); exit(1);
        }
    }
    if (argc - optind != 1) failWithUsage("give one project directory");
    options.project = argv[optind];
    // Only receives the parsed numbers; the checks need the result of positiveNumber and, for -t,
    // the upper bound of 1.
    double value;
    if (!positiveNumber(options.lambda, value) || options.lambda.size() > 20)
        failWithUsage("-l needs a positive number of micrometres");
    // With -p the process is used unchanged, so options that describe a new one are refused and
    // the checks below are skipped. The name then stays empty and matches no line in
    // readProcessList, where a directory is never empty.
    if (!options.processId.empty()) {
        if (!options.layers.empty() || !options.window.empty() || !options.target.empty() || !options.area.empty() ||
            !options.name.empty())
            failWithUsage("-p uses a process as it is: give no -L, -w, -t, -a or -P with it");
        if (options.processId.size() > 5 || options.processId.find_first_not_of("0123456789") != std::string::npos)
            failWithUsage("-p needs a process id of at most 5 digits");
        return options;
    }
    if (options.layers.empty()) failWithUsage("give the substrate stack with -L (or an existing process with -p)");
    checkStack(options.layers);
    // "inf" needs its own test because positiveNumber accepts finite values only.
    if (!(positiveNumber(options.window, value) || options.window == "inf"))
        failWithUsage("give -w, the window in micrometres (or inf): see doc/getting-started.md");
    if (!options.target.empty() && !(positiveNumber(options.target, value) && value < 1))
        failWithUsage("-t needs a relative error between 0 and 1 (for example 0.05)");
    if (!options.area.empty() && !positiveNumber(options.area, value))
        failWithUsage("-a needs a positive area in square micrometres");
    if (options.target.empty() && options.area.empty())
        failWithUsage("give -t, the target error (for example 0.05), or -a, the largest element area in square "
                      "micrometres: see doc/getting-started.md");
    // Called only for its checks, so that a bad mask list stops the command before anything is
    // written. makeProcess calls it again for the names.
    maskNames(options.masks);
    if (options.name.empty()) {
        // Trailing slashes are cut off first, otherwise the part after the last slash would be
        // empty: "work/chip/" becomes "work/chip" and then "chip". Without a slash rfind gives
        // npos, and adding 1 wraps to 0, which takes the whole text.
        std::string base = options.project.substr(0, options.project.find_last_not_of('/') + 1);
        options.name = base.substr(base.rfind('/') + 1);
    }
    // Also checks a name taken from the folder, so a project folder like "2stage" needs an
    // explicit -P.
    if (!isWord(options.name))
        failWithUsage("-P " + options.name + ": a process name is a word of letters, digits, '_', '-' and '.'");
    return options;
}

// ---- files ----------------------------------------------------------------------

bool exists(const std::string &path)
{
    struct stat entry;
    // lstat does not follow links, so a link that points nowhere still counts as existing and its
    // name as taken.
    return lstat(path.c_str(), &entry) == 0;
}

void makeDirectories(const std::string &path)
{
    // Starts looking at position 1 to step over the slash of an absolute path. For "/a/b" it makes
    // "/a" and then "/a/b"; at the last part slash is npos, so substr takes the full path and the
    // loop returns.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        struct stat entry;
        if (stat(part.c_str(), &entry) != 0 && mkdir(part.c_str(), 0777) != 0)
            toolFail("cannot create directory " + part + ": " + strerror(errno));
        if (slash == std::string::npos) return;
    }
}

std::string readText(const std::string &path)
{
    // A file that does not exist gives an empty text, which is how a new installation root starts
    // with an empty process list.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- the process ----------------------------------------------------------------

std::string number(double value)
{
    char text[40];
    // Ten significant digits without trailing zeros: 100 / 30 is written as 3.333333333 and 5.0 as
    // 5.
    snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A technology file of the form wendlok reads (doc/technology.md): the
// masks of kind 1, the sections of other tools empty, the sublayers.
std::string technologyText(const std::vector<std::string> &masks, const std::vector<Layer> &layers)
{
    // The order of the lines is fixed, and the counts of masks and of layers must each come just
    // before their lists, so a change to a list has to keep its count in step.
    std::ostringstream text;
    text << "# 2 4\n0\n2\n" << masks.size() << "\n";
    for (const std::string &mask : masks) text << mask << " 1 substrate contact mask\n";
    text << "1 end of the mask list\n"
            "extraction rules: none\nextraction rules: none\nextraction rules: none\n"
            "0\n1\nsection 7: one line\n1\nsection 8: one line\n1\nsection 9: one line\n0\n0\n0 0\n0 0\n0\n";
    text << layers.size() << "\n";
    // Depth of the current layer's upper side, summed from the layers above it. "epi 10 5" over
    // "sub 0.02" gives "epi 10 0" and "sub 5000 -5", each followed by a remark.
    double top = 0;
    for (const Layer &layer : layers) {
        // Resistivity in ohm cm is turned into conductivity in S/m by 100 / rho. The test for 0
        // keeps the first layer from being printed as "-0".
        text << layer.name << " " << number(100 / layer.resistivity) << " " << number(top == 0 ? 0 : -top)
             << "   # " << number(layer.resistivity) << " ohm cm"
             << (layer.thickness > 0 ? ", " + number(layer.thickness) + " um" : ", the bulk") << "\n";
        top += layer.thickness;
    }
    return text.str();
}

std::string parameterText(const Options &options)
{
    // Only the settings that were given get a line. parseCommandLine has made sure that there is a
    // window and at least one of target and area.
    return "# Substrate resistance settings (lengths in micrometres, areas in square micrometres).\n"
           "BEGIN sub3d\n"
           "be_window   " + options.window + "\n" +
           (options.target.empty() ? "" : "target_error " + options.target + "\n") +
           (options.area.empty() ? "" : "max_be_area " + options.area + "\n") + "END\n";
}

// Keeps the whole text of the list next to what was found in it, because main writes the file anew
// with one line added and must preserve the rest.
struct ProcessList {
    std::string text;
    int nextId = 1;
    int idOfName = 0;  // the id of a line naming the wanted directory
    bool hasId = false;
};

ProcessList readProcessList(const std::string &path, const std::string &name, const std::string &wantedId)
{
    ProcessList list;
    list.text = readText(path);
    std::istringstream lines(list.text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string id, directory;
        // Lines with fewer than two words and comment lines are passed over; they stay in
        // list.text all the same.
        if (!(words >> id >> directory) || id[0] == '#') continue;
        int value = atoi(id.c_str());
        // The next id is one above the highest, so gaps are not filled: ids 1, 2 and 7 give 8. An
        // empty list gives 1.
        list.nextId = std::max(list.nextId, value + 1);
        if (directory == name) list.idOfName = value;
        // Compared as text, so the id must be given as it stands in the list: "01" does not find
        // "1".
        if (id == wantedId) list.hasId = true;
    }
    return list;
}

std::string absolute(const std::string &path)
{
    // main prints the root in a hint that also changes directory, and a relative path would no
    // longer lead there after the cd. The path is not checked for existence.
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) toolFail(std::string("cannot get the current directory: ") + strerror(errno));
    return std::string(cwd) + "/" + path;
}

// Checks that the project opens and its process has its technology file.
void checkProject(const std::string &root, const std::string &project)
{
    // The 1 replaces a ZURPATH inherited from the environment, so a root given with -z wins over
    // it. It has to be set before the database is opened.
    setenv("ZURPATH", root.c_str(), 1);
    DM_PROJECT *opened = toolOpenDatabase(project.c_str());
    const char *technology = dmProjectInfo(PROCESS_FILE_PATH, opened, "quarn.def.t");
    // technology may be null, hence the test before exists and again in the message. The string is
    // used up before the project is closed.
    if (!technology || !exists(technology)) toolFail(std::string("the process has no technology file ") + (technology ? technology : ""));
    dmCloseProject(opened, 1);
    dmShutdown();
}

// Compiles the table of a technology file with mktable; false when it fails
// (mktable has said why).
bool compileTable(const std::string &technology)
{
    char self[4096];
    // readlink adds no terminator, so the length n must be used to build the string. When it
    // fails, n is -1 and the path stays empty.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string beside = n > 0 ? std::string(self, n) : "";
    // "/opt/bin/mkproject" becomes "/opt/bin/mktable". With an empty path only "mktable" is left,
    // and as a name without a slash execlp looks it up on the PATH.
    beside = beside.substr(0, beside.rfind('/') + 1) + "mktable";
    std::string program = access(beside.c_str(), X_OK) == 0 ? beside : "mktable";
    // Empties the output buffers, so that what was printed so far appears before anything mktable
    // prints.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) toolFail(std::string("cannot start mktable: ") + strerror(errno));
    if (child == 0) {
        // Returns only when the program could not be started. _exit then ends the child without
        // running the parent's exit handlers, and its status 127 makes compileTable return false
        // like any other failure.
        execlp(program.c_str(), program.c_str(), technology.c_str(), static_cast<char *>(nullptr));
        fprintf(stderr, "mkproject: cannot run mktable: %s\n", strerror(errno));
        _exit(127);
    }
    // A signal may interrupt the wait without the child having ended, so EINTR starts it again. A
    // child killed by a signal counts as failed, because WIFEXITED is false for it.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) continue;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes the process's directory and files; a table that cannot be
// compiled takes them away again.
void makeProcess(const Options &options, const std::string &directory)
{
    // The directory must exist before the files, and the technology file must be complete before
    // compileTable passes its path to mktable.
    makeDirectories(directory);
    std::string technology = directory + "/quarn.def.t";
    toolWriteWhole(technology, technologyText(maskNames(options.masks), options.layers));
    toolWriteWhole(directory + "/quarn.def.p", parameterText(options));
    // One or two layers need no table, so mktable runs only from three layers on.
    if (options.layers.size() > 2 && !compileTable(technology)) {
        // The files go first because rmdir removes only an empty directory. Table files that were
        // never written make unlink fail, which does no harm. A new output file of mktable must be
        // added here, or the directory would stay and block its name for the next try.
        for (const char *name : {"/quarn.def.t", "/quarn.def.p", "/quarn.def.t.subs", "/quarn.def.t.subsc"})
            unlink((directory + name).c_str());
        rmdir(directory.c_str());
        toolFail("the Green's-function table of the " + std::to_string(options.layers.size()) +
                 "-layer stack could not be compiled; nothing was made");
    }
}

} // namespace

int main(int argc, char **argv)
{
    toolName = "mkproject";
    Options options = parseCommandLine(argc, argv);
    // -z takes precedence, and a ZURPATH that is set but empty counts as not set.
    if (options.root.empty()) {
        const char *zurpath = getenv("ZURPATH");
        if (!zurpath || !*zurpath)
            failWithUsage("give the installation root with -z, or set ZURPATH to it");
        options.root = zurpath;
    }
    options.root = absolute(options.root);
    std::string processDir = options.root + "/share/lib/process";
    std::string listPath = processDir + "/processlist";
    struct stat entry;
    // A missing project directory is fine, as it is created further down; only something else of
    // that name is refused.
    if (stat(options.project.c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode))
        toolFail(options.project + " is not a directory");
    if (exists(options.project + "/.dmrc")) toolFail(options.project + " is a project already (it has a .dmrc)");
    ProcessList list = readProcessList(listPath, options.name, options.processId);
    std::string id = options.processId;
    if (!id.empty()) {
        if (!list.hasId) toolFail("process " + id + " is not in " + listPath);
    } else {
        // Both the list and the directory are checked, since either can exist without the other,
        // such as a directory that has no line in the list.
        if (list.idOfName || exists(processDir + "/" + options.name))
            toolFail("process " + options.name + " exists in " + options.root +
                     (list.idOfName ? " (id " + std::to_string(list.idOfName) + ")" : "") +
                     ": use -p with its id, or choose another name with -P");
        id = std::to_string(list.nextId);
        // The process is made before its line is added, so a table that fails to compile ends the
        // command with the list unchanged.
        makeProcess(options, processDir + "/" + options.name);
        std::string head = list.text.empty() ? "# process id  process directory (under share/lib/process)\n" : "";
        // The added line must start on a line of its own: an empty list gets a heading first, a
        // list without a final line break gets one, and any other list needs nothing in between.
        if (!list.text.empty() && list.text.back() != '\n') head = "\n";
        toolWriteWhole(listPath, list.text + head + id + " " + options.name + "\n");
        printf("process %s (id %s): %s/%s/quarn.def.t and quarn.def.p%s\n", options.name.c_str(), id.c_str(),
               processDir.c_str(), options.name.c_str(),
               options.layers.size() > 2 ? ", with the table of its stack (quarn.def.t.subsc)" : "");
    }
    // The project comes last because .dmrc needs the process id, which for a new process is
    // settled only above. This call also creates the project directory into which .dmrc is
    // written.
    makeDirectories(options.project + "/layout");
    toolWriteWhole(options.project + "/.dmrc", "301\n" + id + "\n" + options.lambda + "\n0\n");
    checkProject(options.root, options.project);
    printf("project %s: process %s, lambda %s um\n", options.project.c_str(), id.c_str(), options.lambda.c_str());
    printf("next: export ZURPATH=%s; cd %s; gds2cell -l LAYER=MASK ... layout.gds cell; wendlok cell\n",
           options.root.c_str(), options.project.c_str());
    return 0;
}
