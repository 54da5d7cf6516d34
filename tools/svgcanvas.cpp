// Drawing a cell's contact areas into an SVG picture of bounded size.
#include "svgcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

const double LABEL_HEIGHT = 12, DIGIT_WIDTH = 6.5;
const size_t MAX_LABELS = 1000;

struct PixelBox {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool overlaps(const PixelBox &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

PixelBox pixelsOf(const Frame &frame, const Trapezoid &t)
{
    // Pixel y grows downward while layout y grows upward, so the higher of the two top corners
    // gives y0 and the lower bottom corner gives y1. The box encloses the slanted edges too.
    return {frame.px(t.xl), frame.py(std::max(t.tl, t.tr)), frame.px(t.xr), frame.py(std::min(t.bl, t.br))};
}

PixelBox pixelsOf(const Frame &frame, const ContactArea &area)
{
    // Starting from the first part means an area must have at least one; starting from zeros would
    // pull the picture's origin into the box.
    PixelBox box = pixelsOf(frame, area.parts[0]);
    for (const Trapezoid &t : area.parts) {
        PixelBox p = pixelsOf(frame, t);
        box = {std::min(box.x0, p.x0), std::min(box.y0, p.y0), std::max(box.x1, p.x1), std::max(box.y1, p.y1)};
    }
    return box;
}

std::string areaPath(const Frame &frame, const ContactArea &area)
{
    // Under SVG's default nonzero fill rule, overlapping parts of equal direction add up, where
    // opposite directions would cancel to a hole.
    std::string d;
    char text[160];
    for (const Trapezoid &t : area.parts) {
        // Every trapezoid the same way round, so that the one path fills their union without seams.
        snprintf(text, sizeof text, "M%.2f %.2fL%.2f %.2fL%.2f %.2fL%.2f %.2fZ", frame.px(t.xl), frame.py(t.bl),
                 frame.px(t.xr), frame.py(t.br), frame.px(t.xr), frame.py(t.tr), frame.px(t.xl), frame.py(t.tl));
        d += text;
    }
    return d;
}

// Which areas are drawn as shapes: those large enough, unless their parts
// together pass the bound.
std::vector<bool> shapeAreas(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint)
{
    std::vector<bool> shape(areas.size(), false);
    size_t parts = 0;
    for (size_t i = 0; i < areas.size(); i++) {
        PixelBox box = pixelsOf(frame, areas[i]);
        shape[i] = !paint[i].colour.empty() && box.width() >= MIN_SHAPE && box.height() >= MIN_SHAPE;
        if (shape[i]) parts += areas[i].parts.size();
    }
    // All or nothing: with 40001 parts every area goes to drawGrid instead, and the numbers vanish
    // too, as drawLabels needs a shape. Exactly 40000 still pass.
    if (parts > MAX_SHAPE_PARTS) std::fill(shape.begin(), shape.end(), false);
    return shape;
}

void drawShapes(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint,
                const std::vector<bool> &shape)
{
    printf("<g id=\"contacts\">\n");
    for (size_t i = 0; i < areas.size(); i++) {
        if (!shape[i]) continue;
        std::string id = paint[i].terminal ? " id=\"terminal-" + std::to_string(paint[i].terminal) + "\"" : "";
        printf("<path%s fill=\"%s\" d=\"%s\"/>\n", id.c_str(), paint[i].colour.c_str(),
               areaPath(frame, areas[i]).c_str());
    }
    printf("</g>\n");
}

// The grid cells of the areas not drawn as shapes, each in the colour of
// its area of highest rank; a row's run of equal cells is one rectangle.
void drawGrid(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint,
              const std::vector<bool> &shape)
{
    // A side of 600 pixels over 300 cells would give 2, so GRID keeps the cell at 3 and 200
    // columns result; at 1800 pixels the cell grows to 6.
    double cell = std::max(GRID, std::max(frame.width(), frame.height()) / MAX_GRID);
    int columns = static_cast<int>(std::ceil(frame.width() / cell)), rows = static_cast<int>(std::ceil(frame.height() / cell));
    std::map<std::pair<int, int>, size_t> best;  // (row, column) -> area
    // An area reaching the right edge of a 200 column grid yields index 200, which is brought back
    // to 199.
    auto clampTo = [](double v, int n) { return std::min(std::max(static_cast<int>(std::floor(v)), 0), n - 1); };
    for (size_t i = 0; i < areas.size(); i++) {
        if (shape[i] || paint[i].colour.empty()) continue;
        for (const Trapezoid &t : areas[i].parts) {
            PixelBox box = pixelsOf(frame, t);
            int c0 = clampTo((box.x0 - frame.left) / cell, columns), c1 = clampTo((box.x1 - frame.left) / cell, columns);
            int r0 = clampTo((box.y0 - frame.top) / cell, rows), r1 = clampTo((box.y1 - frame.top) / cell, rows);
            for (int r = r0; r <= r1; r++)
                for (int c = c0; c <= c1; c++) {
                    auto [it, inserted] = best.insert({{r, c}, i});
                    // insert leaves an existing entry alone and returns it, so a cell changes
                    // hands only for a strictly higher rank; on a tie the earlier area stays.
                    if (!inserted && paint[i].rank > paint[it->second].rank) it->second = i;
                }
        }
    }
    printf("<g id=\"grid\" shape-rendering=\"crispEdges\">\n");
    for (auto it = best.begin(); it != best.end();) {
        auto [row, column] = it->first;
        const std::string &colour = paint[it->second].colour;
        int run = 1;
        // The map is ordered by row, then column, so neighbours in a row follow each other. Cells
        // 4, 5 and 6 of one colour give run 3. Colours are compared, not areas, so different areas
        // can share a rectangle.
        for (++it; it != best.end() && it->first == std::make_pair(row, column + run) &&
                   paint[it->second].colour == colour;
             ++it)
            run++;
        printf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", frame.left + column * cell,
               frame.top + row * cell, run * cell, cell, colour.c_str());
    }
    printf("</g>\n");
}

void drawLabels(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint,
                const std::vector<bool> &shape)
{
    std::vector<PixelBox> placed;
    printf("<g id=\"numbers\" font-family=\"sans-serif\" font-size=\"10\" text-anchor=\"middle\">\n");
    // Earlier areas claim space first. The limit counts labels placed, not tried, and so also
    // bounds the overlap search below.
    for (size_t i = 0; i < areas.size() && placed.size() < MAX_LABELS; i++) {
        if (!shape[i] || !paint[i].terminal) continue;
        std::string text = std::to_string(paint[i].terminal);
        // Terminal 12 needs 6.5 * 2 + 4 = 17 pixels.
        double width = DIGIT_WIDTH * text.size() + 4;
        const Trapezoid *room = &areas[i].parts[0];  // the trapezoid of most room for the label
        // Room is judged by a part's shorter side, so a 30 x 14 part beats one of 100 x 5. If the
        // label fails there, no other part is tried.
        for (const Trapezoid &t : areas[i].parts)
            if (std::min(pixelsOf(frame, t).width(), pixelsOf(frame, t).height()) >
                std::min(pixelsOf(frame, *room).width(), pixelsOf(frame, *room).height()))
                room = &t;
        PixelBox box = pixelsOf(frame, *room);
        if (box.width() < width || box.height() < LABEL_HEIGHT) continue;
        double x = (box.x0 + box.x1) / 2, y = (box.y0 + box.y1) / 2;
        PixelBox label{x - width / 2, y - LABEL_HEIGHT / 2, x + width / 2, y + LABEL_HEIGHT / 2};
        if (std::any_of(placed.begin(), placed.end(), [&](const PixelBox &p) { return p.overlaps(label); })) continue;
        placed.push_back(label);
        printf("<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", x, y + 3.5, text.c_str());
    }
    printf("</g>\n");
}

// The largest of 1, 2 and 5 times a power of ten that is at most `limit`.
double niceLength(double limit)
{
    // For a limit of 37 the power is 10: 50 is too long, 20 fits. The limit must be above zero for
    // the logarithm.
    double power = std::pow(10.0, std::floor(std::log10(limit)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= limit) return step * power;
    return power;
}

std::string micronsText(double length)
{
    char text[40];
    snprintf(text, sizeof text, "%g \xc2\xb5m", length);
    return text;
}

} // namespace

std::string hex(const Colour &c)
{
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string xmlText(const std::string &text)
{
    std::string out;
    // A single pass, so the & of an inserted entity is not escaped again. Apostrophes pass
    // unchanged, so an attribute holding this text needs double quotes.
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

std::string ohms(double r)
{
    const char *prefixes[] = {"m", "", "k", "M", "G", "T", "P"};
    int index = 1;
    // From 999.5 on, three digits would round to 1e+03; 999.7 becomes 0.9997 instead and prints as
    // 1 with the next prefix. The index stops at the last prefix.
    while (index < 6 && std::fabs(r) >= 999.5) {
        r /= 1000;
        index++;
    }
    // This threshold is the one above divided by 1000, so a value just scaled down cannot fall in
    // here and lose its prefix. Zero stays in plain ohms.
    if (r != 0 && std::fabs(r) < 0.9995) {
        r *= 1000;
        index = 0;
    }
    char text[40];
    snprintf(text, sizeof text, "%.3g %s\xce\xa9", r, prefixes[index]);
    return text;
}

Frame makeFrame(const GEO_INFO3_REC &box, double size, double left, double top)
{
    // An empty side counts as 1 unit, as in Frame::width and Frame::height, which avoids dividing
    // by zero below.
    double width = std::max(box.xr - box.xl, 1), height = std::max(box.yt - box.yb, 1);
    // A box of 6000 x 100 at size 600 gets scale 0.1 and least 100: sx stays 0.1 while sy rises to
    // 1, so the height is 100 pixels, not 10.
    double scale = size / std::max(width, height), least = size / MAX_ASPECT;
    return {box, std::max(scale, least / width), std::max(scale, least / height), left, top};
}

void drawAreas(const Frame &frame, const std::vector<ContactArea> &areas, const std::vector<Paint> &paint)
{
    // Decided once and passed to all three steps, so that an area with a colour lands in either
    // the grid or the shapes. Later SVG output lies on top: shapes cover the grid, numbers cover
    // both.
    std::vector<bool> shape = shapeAreas(frame, areas, paint);
    drawGrid(frame, areas, paint, shape);
    drawShapes(frame, areas, paint, shape);
    drawLabels(frame, areas, paint, shape);
}

double scaleBarsHeight(const Frame &frame)
{
    // Must cover what drawScaleBars draws: when stretched, the vertical bar ends at most 14 + 12 +
    // 40 = 66 pixels below the drawing.
    return frame.stretched() ? 70 : 34;
}

double drawScaleBars(const Frame &frame, double micronsPerUnit)
{
    double y = frame.top + frame.height() + 14, x = frame.left;
    // At most a third of the drawing's width. With 200 pixels, sx 0.08 and 0.01 microns per unit
    // the limit is 25, so the bar stands for 20 and is 160 pixels long.
    double along = niceLength(frame.width() / 3 / frame.sx * micronsPerUnit);
    double alongPixels = along / micronsPerUnit * frame.sx;
    printf("<g id=\"scale\" font-family=\"sans-serif\" font-size=\"11\" stroke-width=\"1.5\">\n");
    printf("<path id=\"scale-x\" d=\"M%.2f %.2fv-5h%.2fv5\" stroke=\"black\" fill=\"none\"/>\n", x, y, alongPixels);
    printf("<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", x + alongPixels + 6, y, micronsText(along).c_str());
    if (frame.stretched()) {
        double across = niceLength(40 / frame.sy * micronsPerUnit), acrossPixels = across / micronsPerUnit * frame.sy;
        double ratio = frame.sy > frame.sx ? frame.sy / frame.sx : frame.sx / frame.sy;
        printf("<path id=\"scale-y\" d=\"M%.2f %.2fh5v%.2fh-5\" stroke=\"black\" fill=\"none\"/>\n", x, y + 12,
               acrossPixels);
        printf("<text x=\"%.2f\" y=\"%.2f\">%s (vertical)</text>\n", x + 12, y + 12 + acrossPixels / 2 + 4,
               micronsText(across).c_str());
        printf("<text x=\"%.2f\" y=\"%.2f\">drawn stretched %s %.3g times, to be readable</text>\n",
               x + 120, y + 12 + acrossPixels / 2 + 4, frame.sy > frame.sx ? "vertically" : "horizontally", ratio);
    }
    printf("</g>\n");
    return scaleBarsHeight(frame);
}
