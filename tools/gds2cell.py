# The KLayout part of gds2cell, run in KLayout's batch mode:
#
#   klayout -b -r gds2cell.py -rd file=LAYOUT -rd top=CELL
#           -rd map="L/D conductor mask,..." -rd out=DIRECTORY
#
# Reads a GDSII or OASIS file, takes the top cell (the only one when top is
# empty), flattens the shapes of every mapped layer into top coordinates,
# merges them per conductor and writes their boundary edges without the
# vertical ones, each from left to right, as layout text ("edge xl yl xr yr
# conductor") into DIRECTORY/layout.txt. DIRECTORY/meta.txt gets the
# database unit, the top cell's bounding box and the shape count of each
# layer, or "error" lines naming every problem found (an unreadable file,
# an unknown or ambiguous top cell, a missing layer, an edge that is not
# horizontal, vertical or at 45 degrees); its last line is "done", so that
# a run that broke off is recognised. Coordinates are database units.
import pya

MAX_SHAPE_REPORTS = 20


def layer_map(text):
    entries = []
    for item in text.split(","):
        layer, conductor, mask = item.split()
        number, datatype = layer.split("/")
        entries.append((int(number), int(datatype), int(conductor), mask))
    return entries


def good_direction(a, b):
    dx, dy = b.x - a.x, b.y - a.y
    return dx == 0 or dy == 0 or abs(dx) == abs(dy)


def first_bad_edge(polygon):
    for edge in polygon.each_edge():
        if not good_direction(edge.p1, edge.p2):
            return edge
    return None


def choose_top(layout, name, errors):
    if name:
        cell = layout.cell(name)
        if cell is None:
            errors.append("no cell '%s' in %s" % (name, file))
        return cell
    tops = layout.top_cells()
    if len(tops) == 1:
        return tops[0]
    if not tops:
        errors.append("%s holds no cell" % file)
    else:
        names = ", ".join(sorted(c.name for c in tops))
        errors.append("%s has %d top cells (%s): choose one with -t" % (file, len(tops), names))
    return None


def layer_indices(layout, entries, errors):
    indices = {}
    for number, datatype, conductor, mask in entries:
        index = layout.find_layer(number, datatype)
        if index is None:
            errors.append("layer %d/%d (mask %s) is not in %s" % (number, datatype, mask, file))
        else:
            indices[(number, datatype)] = index
    return indices


# The flattened shapes of one layer, added to the conductor's region; every
# shape with an edge of another direction is reported instead.
def collect_layer(top, index, name, region, errors, reports):
    shapes = 0
    it = top.begin_shapes_rec(index)
    while not it.at_end():
        shape = it.shape()
        polygon = shape.polygon
        if polygon is not None:
            shapes += 1
            placed = polygon.transformed(it.trans())
            bad = first_bad_edge(placed)
            if bad is None:
                region.insert(placed)
            else:
                reports[0] += 1
                if reports[0] <= MAX_SHAPE_REPORTS:
                    errors.append("layer %s: %s in cell %s: edge %s in %s is not horizontal, vertical "
                                  "or at 45 degrees" % (name, shape, it.cell().name, bad, top.name))
        it.next()
    return shapes


def conductor_edges(conductor, region, name, errors):
    lines = []
    for polygon in region.merged().each():
        for edge in polygon.each_edge():
            a, b = edge.p1, edge.p2
            if a.x == b.x:
                continue
            if not good_direction(a, b):
                errors.append("layer %s: the merged shapes have an edge %s that is not horizontal, "
                              "vertical or at 45 degrees (slanted edges cross between grid points)"
                              % (name, edge))
                continue
            if a.x > b.x:
                a, b = b, a
            lines.append("edge %d %d %d %d %d\n" % (a.x, a.y, b.x, b.y, conductor))
    return lines


def convert():
    errors = []
    layout = pya.Layout()
    try:
        layout.read(file)
    except Exception as error:
        return ["cannot read %s: %s" % (file, str(error).replace(" in Layout.read", ""))], [], ""
    entries = layer_map(map)
    top = choose_top(layout, top_name, errors)
    indices = layer_indices(layout, entries, errors)
    if errors:
        return errors, [], ""
    if top.bbox().empty():
        return ["cell %s is empty" % top.name], [], ""
    meta = ["dbu %.17g\n" % layout.dbu]
    box = top.bbox()
    meta.append("box %d %d %d %d\n" % (box.left, box.bottom, box.right, box.top))
    regions, names, reports = {}, {}, [0]
    for number, datatype, conductor, mask in entries:
        name = "%d/%d (mask %s)" % (number, datatype, mask)
        region = regions.setdefault(conductor, pya.Region())
        names.setdefault(conductor, name)
        count = collect_layer(top, indices[(number, datatype)], name, region, errors, reports)
        meta.append("shapes %d/%d %s %d\n" % (number, datatype, mask, count))
    if reports[0] > MAX_SHAPE_REPORTS:
        errors.append("... and %d more such shapes" % (reports[0] - MAX_SHAPE_REPORTS))
    lines = []
    if not errors:
        for conductor in sorted(regions):
            lines += conductor_edges(conductor, regions[conductor], names[conductor], errors)
    return errors, lines, "".join(meta)


top_name = top
errors, lines, meta = convert()
with open(out + "/layout.txt", "w") as text:
    text.writelines(lines)
with open(out + "/meta.txt", "w") as text:
    if errors:
        text.writelines("error %s\n" % e.replace("\n", " ") for e in errors)
    else:
        text.write(meta)
    text.write("done\n")
