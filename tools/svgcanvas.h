// Drawing a cell's contact areas into an SVG picture of bounded size,
// readable at any size of cell.
//
// The cell box is drawn at `size` pixels along its longer side. A shorter
// side of less than 1/MAX_ASPECT of the longer is stretched to that, so
// that a long row stays readable: the picture then has a scale bar per
// direction. A contact area is drawn as its shape where it covers at least
// MIN_SHAPE x MIN_SHAPE pixels, as long as the shapes stay within a bound
// of trapezoids; every other area marks the cells of a grid of GRID pixels
// (or coarser: at most MAX_GRID cells along a side) that it touches, and
// each grid cell is painted in the colour of the area of highest rank in
// it. Runs of equal grid cells along a row are one rectangle. So the
// picture holds at most a bounded number of shapes and rectangles whatever
// the number of contacts.
//
// Layout point (x, y) is drawn at pixel (left + (x - xl) * sx,
// top + (yt - y) * sy).
#pragma once
#include "contactareas.h"
#include "database/dmincl.h"

#include <string>
#include <vector>

const double MAX_ASPECT = 6;
const double MIN_SHAPE = 4;
const double GRID = 3;
const int MAX_GRID = 300;
const size_t MAX_SHAPE_PARTS = 40000;

struct Colour {
    int r, g, b;
};

std::string hex(const Colour &c);
std::string xmlText(const std::string &text);

// A resistance with three significant digits and an SI prefix: "16.1 kΩ".
std::string ohms(double r);

struct Frame {
    GEO_INFO3_REC box;
    double sx, sy;     // pixels per layout unit
    double left, top;  // pixel of the box's upper-left corner
    double px(double x) const { return left + (x - box.xl) * sx; }
    double py(double y) const { return top + (box.yt - y) * sy; }
    double width() const { return std::max(box.xr - box.xl, 1) * sx; }
    double height() const { return std::max(box.yt - box.yb, 1) * sy; }
    bool stretched() const { return sx != sy; }
};

Frame makeFrame(const GEO_INFO3_REC &box, double size, double left, double top);

// How one contact area is painted; an empty colour leaves it out.
struct Paint {
    std::string colour;
    int rank;      // in a grid cell the area of highest rank shows
    int terminal;  // 0: none; for the element's id and label
};

// Draws the areas (paint[i] for areas[i]) and the numbers of the shapes
// that have room for them; labels never overlap.
void drawAreas(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint);

// Scale bars below the drawing (one per direction when stretched); returns
// the height they take.
double drawScaleBars(const Frame &frame, double micronsPerUnit);

// The height drawScaleBars takes.
double scaleBarsHeight(const Frame &frame);
