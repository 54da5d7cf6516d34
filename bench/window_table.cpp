// The differences that the window of the boundary-element method makes:
// for a grid of contacts and for a random layout, whole runs of wendlok at
// windows of 1, 2, 4 and 8 contact pitches are compared with the run at
// an unbounded window and with the run on the mirror image of the layout.
// Printed per window: the largest and the RMS relative difference of the
// conductances to the far side (g) and of the mutual conductances of
// nearest contacts, against the unbounded window and against the mirror
// image, as whitespace-separated columns (one header line starting '#').
// The strip ends cut the contacts they cross, so part of a difference is
// the mesh's: the last four columns compare with an unbounded window whose
// scan cuts the tiles at the same places (sub3d.max_fe_size equal to the
// window), which leaves the window's approximation alone.
//
//   window_table [-s uniform|layered] [-a max_be_area] [-c columns] [-r rows]
//
// -s layered puts the contacts on a 10 S/m top layer 10 um thick over a
// 1000 S/m bulk, instead of a uniform 10 S/m substrate. Contacts are 4 x 4 um
// on a 10 um pitch (columns x rows of them; the random layout has as many,
// 2 to 6 um wide, over the same area). The grid has 7 um of cell box on its
// right, so that its mirror image lies off the strip raster.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "e2e/cell_fixture.h"
#include "e2e/window_study.h"

namespace {

struct Options {
    std::string substrate = "uniform";
    std::string area = "1";
    int columns = 12, rows = 8;
};

Conductances runAt(CellFixture &f, const std::string &cell, const Layout &layout, const Options &o,
                   const std::string &window, const std::string &cuts = "")
{
    f.setParameters("BEGIN sub3d\nbe_window " + window + "\nmax_be_area " + o.area + "\n" +
                    (cuts.empty() ? "" : "max_fe_size " + cuts + "\n") + "END\n");
    RunResult r = f.run(cell);
    if (r.status != 0) {
        fprintf(stderr, "window_table: wendlok %s at window %s: %s", cell.c_str(), window.c_str(), r.err.c_str());
        exit(1);
    }
    return byContact(layout, f.subres(cell));
}

void makeCell(CellFixture &f, const std::string &cell, const Layout &layout, int xr, int yt)
{
    RunResult r = f.makeCell(cell, layoutText(layout), {"-b", "0,0," + std::to_string(xr) + "," + std::to_string(yt)});
    if (r.status != 0) {
        fprintf(stderr, "window_table: mkcell %s: %s", cell.c_str(), r.err.c_str());
        exit(1);
    }
}

void study(const std::string &name, const Layout &layout, int xr, int yt, const Options &o)
{
    CellFixture f;
    if (o.substrate == "layered")
        f.setSublayers({{"epi", 10, 0}, {"bulk", 1000, -10}}, true);
    else
        f.setSublayers({{"substrate", 10, 0}}, true);
    Layout image = mirrored(layout, 0, xr);
    makeCell(f, "layout", layout, xr, yt);
    makeCell(f, "image", image, xr, yt);
    std::vector<std::pair<int, int>> nearest = nearestPairs(layout);
    Conductances unbounded = runAt(f, "layout", layout, o, "inf");
    for (int pitches : {1, 2, 4, 8}) {
        std::string window = std::to_string(pitches * STUDY_PITCH);
        Conductances c = runAt(f, "layout", layout, o, window);
        Conductances m = runAt(f, "image", image, o, window);
        Conductances cut = runAt(f, "layout", layout, o, "inf", window);
        Difference d[6] = {gDifference(c, unbounded), mutualDifference(c, unbounded, nearest),
                           gDifference(m, c),         mutualDifference(m, c, nearest),
                           gDifference(c, cut),       mutualDifference(c, cut, nearest)};
        printf("%-7s %-8s %3s %6d %6s", name.c_str(), o.substrate.c_str(), o.area.c_str(), pitches, window.c_str());
        for (const Difference &x : d) printf(" %9.5f %9.5f", x.largest, x.rms);
        printf("\n");
        fflush(stdout);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    int c;
    while ((c = getopt(argc, argv, "s:a:c:r:")) != -1) {
        switch (c) {
        case 's': o.substrate = optarg; break;
        case 'a': o.area = optarg; break;
        case 'c': o.columns = atoi(optarg); break;
        case 'r': o.rows = atoi(optarg); break;
        default:
            fprintf(stderr, "usage: window_table [-s uniform|layered] [-a max_be_area] [-c columns] [-r rows]\n");
            return 1;
        }
    }
    if ((o.substrate != "uniform" && o.substrate != "layered") || o.columns < 2 || o.rows < 1) {
        fprintf(stderr, "window_table: bad option\n");
        return 1;
    }
    printf("# layout substrate area pitches window_um g_inf_max g_inf_rms nn_inf_max nn_inf_rms"
           " g_mirror_max g_mirror_rms nn_mirror_max nn_mirror_rms g_approx_max g_approx_rms nn_approx_max"
           " nn_approx_rms\n");
    for (const Study &s : windowStudies(o.columns, o.rows)) study(s.name, s.layout, s.xr, s.yt, o);
    return 0;
}
