// Text layouts of substrate contacts and the contact edges they give.
#include "layouttext.h"
#include "toolbase.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>

namespace {

// The keyword itself is words[0], so six words mean a conductor and four coordinates. A box joins
// its conductor's list, which the map creates at the first box, so layout.boxes holds no empty
// lists.
void parseBox(const std::vector<std::string> &words, Layout &layout)
{
    if (words.size() != 6) throw LineError{"box needs a conductor and four coordinates: box c xl yb xr yt"};
    // The range is checked while the number is still a long long. The narrowing to int further
    // down can then not turn a huge number into a valid conductor.
    long long conductor = parseNumber(words[1], 10);
    if (conductor < 0 || conductor >= CONDUCTORS) throw LineError{"conductor must be 0..63"};
    Box box{parseCoordinate(words[2]), parseCoordinate(words[3]), parseCoordinate(words[4]),
            parseCoordinate(words[5])};
    // Both comparisons are strict, so a box always has some area and crossSection never gets an
    // interval of zero width.
    if (box.xl >= box.xr || box.yb >= box.yt) throw LineError{"box needs xl < xr and yb < yt"};
    layout.boxes[static_cast<int>(conductor)].push_back(box);
}

void parseEdge(const std::vector<std::string> &words, Layout &layout)
{
    if (words.size() != 6) throw LineError{"edge needs four coordinates and flags: edge xl yl xr yr flags"};
    long long xl = parseCoordinate(words[1]), yl = parseCoordinate(words[2]);
    long long xr = parseCoordinate(words[3]), yr = parseCoordinate(words[4]);
    // Base 0 lets the flags be written as 256 or as 0x100, while coordinates are read in base 10
    // only.
    long long flags = parseNumber(words[5], 0);
    // Besides refusing vertical edges, this keeps the divisor in slope above zero.
    if (xl >= xr) throw LineError{"edge needs xl < xr"};
    if (flags < 0 || flags > 0xFFF) throw LineError{"flags must be 0..0xfff"};
    // The low byte counts as a conductor only without NO_COLOUR: 0x40 is refused (conductor 64),
    // but 0x140 passes.
    if (!(flags & NO_COLOUR) && (flags & 0xFF) >= CONDUCTORS)
        throw LineError{"conductor (low byte of flags) must be 0..63"};
    // The record takes both x values before both y values, unlike the statement, which gives point
    // after point. The casts lose nothing because parseCoordinate limits the values to 1000000000.
    layout.edges.push_back({static_cast<int>(xl), static_cast<int>(xr), static_cast<int>(yl),
                            static_cast<int>(yr), static_cast<int>(flags)});
}

void parseLine(const std::string &text, Layout &layout)
{
    // Without a '#', find gives npos and substr keeps the whole line. A blank line or one with
    // only a comment leaves no fields and is accepted.
    std::istringstream words(text.substr(0, text.find('#')));
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.empty()) return;
    if (fields[0] == "box")
        parseBox(fields, layout);
    else if (fields[0] == "edge")
        parseEdge(fields, layout);
    else
        throw LineError{"unknown statement '" + fields[0] + "' (box or edge expected)"};
}

// Half-open, l included and r not, so two intervals that meet at a point share no x.
struct Interval {
    long long l, r;
};

// The union of intervals as sorted, disjoint, non-touching intervals.
std::vector<Interval> unite(std::vector<Interval> parts)
{
    // Sorted by left end, each part can only touch or overlap the last merged interval, so one
    // pass is enough. [0,5) and [5,9) become [0,9); the max keeps [0,10) whole when [2,4) follows
    // it.
    std::sort(parts.begin(), parts.end(), [](const Interval &a, const Interval &b) { return a.l < b.l; });
    std::vector<Interval> merged;
    for (const Interval &part : parts) {
        if (!merged.empty() && part.l <= merged.back().r)
            merged.back().r = std::max(merged.back().r, part.r);
        else
            merged.push_back(part);
    }
    return merged;
}

bool covers(const std::vector<Interval> &set, long long x)
{
    for (const Interval &part : set)
        if (part.l <= x && x < part.r) return true;
    return false;
}

// The maximal intervals covered by exactly one of two unions.
std::vector<Interval> symmetricDifference(const std::vector<Interval> &a, const std::vector<Interval> &b)
{
    // Coverage can change only at an interval end, so between two neighbouring cuts it is constant
    // and testing the left cut decides the whole piece. For a = [0,10) and b = [4,6) the cuts 0,
    // 4, 6, 10 give [0,4) and [6,10).
    std::vector<long long> cuts;
    for (const auto *set : {&a, &b})
        for (const Interval &part : *set) cuts.insert(cuts.end(), {part.l, part.r});
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<Interval> result;
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
        if (covers(a, cuts[i]) == covers(b, cuts[i])) continue;
        // Neighbouring pieces that both differ are joined to keep the result maximal: a = [0,5)
        // and b = [5,9) give the single interval [0,9).
        if (!result.empty() && result.back().r == cuts[i])
            result.back().r = cuts[i + 1];
        else
            result.push_back({cuts[i], cuts[i + 1]});
    }
    return result;
}

// The x extents of the boxes that reach just below (or just above) y.
std::vector<Interval> crossSection(const std::vector<Box> &boxes, long long y, bool below)
{
    // A box ending at y counts as below it and a box starting at y as above it, so stacked boxes
    // look continuous to the caller.
    std::vector<Interval> parts;
    for (const Box &box : boxes)
        if (below ? box.yb < y && y <= box.yt : box.yb <= y && y < box.yt) parts.push_back({box.xl, box.xr});
    return unite(parts);
}

// Horizontal edges of the union of one conductor's boxes: where the
// coverage just below a y differs from the coverage just above it.
void addUnionEdges(int conductor, const std::vector<Box> &boxes, std::vector<GEO_CONT_BLN_REC> &edges)
{
    // The union changes only where some box begins or ends, so these y values suffice. For boxes
    // "0 0 10 10" and "0 10 10 20" both sections at y = 10 are [0,10) and give no edge; only the
    // edges at 0 and 20 remain.
    std::vector<long long> ys;
    for (const Box &box : boxes) ys.insert(ys.end(), {box.yb, box.yt});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (long long y : ys)
        for (const Interval &part :
             symmetricDifference(crossSection(boxes, y, true), crossSection(boxes, y, false)))
            edges.push_back({static_cast<int>(part.l), static_cast<int>(part.r), static_cast<int>(y),
                             static_cast<int>(y), conductor});
}

// The division is between integers and drops the fraction: a rise of 7 over a width of 2 gives 3.
// A sloping edge must have xl < xr, also when the caller of sortForScan built it.
long long slope(const GEO_CONT_BLN_REC &edge)
{
    long long dy = static_cast<long long>(edge.yr) - edge.yl;
    return dy == 0 ? 0 : dy / (static_cast<long long>(edge.xr) - edge.xl);
}

// Left x, left y, slope; the shorter first among edges that share all three.
bool scanOrder(const GEO_CONT_BLN_REC &a, const GEO_CONT_BLN_REC &b)
{
    // xr, yr and flags break the remaining ties, so the sorted result does not depend on the order
    // in which the edges were added, although std::sort is not stable.
    auto key = [](const GEO_CONT_BLN_REC &e) { return std::make_tuple(e.xl, e.yl, slope(e), e.xr, e.yr, e.flags); };
    return key(a) < key(b);
}

} // namespace

long long parseNumber(const std::string &word, int base)
{
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise make a
    // good number fail.
    errno = 0;
    char *end;
    long long value = strtoll(word.c_str(), &end, base);
    // The three tests catch different cases: an empty word, where end already points at the
    // terminator, trailing characters as in "12x", and a value too large for long long.
    if (word.empty() || *end || errno) throw LineError{"'" + word + "' is not an integer"};
    return value;
}

long long parseCoordinate(const std::string &word)
{
    long long value = parseNumber(word, 10);
    // This limit is what makes the casts to int in parseEdge and addUnionEdges lossless.
    if (std::llabs(value) > COORDINATE_LIMIT)
        throw LineError{"coordinate " + word + " is out of range (at most 1000000000 in size)"};
    return value;
}

Layout readLayout(std::istream &in, const std::string &name)
{
    Layout layout;
    std::string text;
    // Lines are counted from 1 and blank ones count too, so the reported number matches what an
    // editor shows. Reading ends at the first bad line.
    for (int line = 1; std::getline(in, text); line++) {
        try {
            parseLine(text, layout);
        } catch (const LineError &error) {
            fprintf(stderr, "%s:%d: %s\n", name.c_str(), line, error.what.c_str());
            toolExit();
        }
    }
    return layout;
}

void sortForScan(std::vector<GEO_CONT_BLN_REC> &edges)
{
    std::sort(edges.begin(), edges.end(), scanOrder);
}

std::vector<GEO_CONT_BLN_REC> contactEdges(const Layout &layout)
{
    // Works on a copy, so the layout keeps its raw edges as read. Sorting has to wait until the
    // union edges of every conductor have been added.
    std::vector<GEO_CONT_BLN_REC> edges = layout.edges;
    for (const auto &[conductor, boxes] : layout.boxes) addUnionEdges(conductor, boxes, edges);
    sortForScan(edges);
    return edges;
}

bool boundingBox(const Layout &layout, Box &bound)
{
    bool found = false;
    // The first item replaces whatever bound held, so the caller need not initialise it; with an
    // empty layout bound stays untouched.
    auto include = [&](long long xl, long long yb, long long xr, long long yt) {
        bound = found ? Box{std::min(bound.xl, xl), std::min(bound.yb, yb), std::max(bound.xr, xr),
                            std::max(bound.yt, yt)}
                      : Box{xl, yb, xr, yt};
        found = true;
    };
    for (const auto &[conductor, boxes] : layout.boxes)
        for (const Box &box : boxes) include(box.xl, box.yb, box.xr, box.yt);
    // A raw edge may fall from left to right, so its y values need min and max, while xl < xr
    // holds already. A layout of one horizontal edge gives a bound without height.
    for (const GEO_CONT_BLN_REC &e : layout.edges)
        include(e.xl, std::min(e.yl, e.yr), e.xr, std::max(e.yl, e.yr));
    return found;
}

std::string boxText(const Box &box)
{
    return std::to_string(box.xl) + " " + std::to_string(box.yb) + " " + std::to_string(box.xr) + " " +
           std::to_string(box.yt);
}
