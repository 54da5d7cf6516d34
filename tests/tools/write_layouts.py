# Writes the layouts of the gds2cell tests with KLayout itself:
#   klayout -b -r write_layouts.py -rd dir=DIRECTORY
# good.gds (database unit 1 nm), top cell TOP:
#   layer 31/0: two overlapping boxes; an L-shaped polygon; an array of
#               3 x 2 instances of cell UNIT (a 1 um square);
#   layer 32/0: a polygon with a hole; a trapezoid with 45-degree sides; a
#               box touching the layer-31 boxes; cell LSHAPE (an L polygon)
#               placed rotated by 90 degrees;
#   layer 1/0:  a frame box that sets the cell's bounding box.
# names.gds, top cells CELLX and CELLY, each a 1 um square on layer 31/0
#   (CELLX at the origin, CELLY at (2, 0) um); the test makes the name
#   CELLX one that is not UTF-8 by changing a byte of the file.
# bad.gds, top cells TOPA and TOPB: in TOPA a polygon with a slanted side
#   and a box of cell LEAF placed rotated by 30 degrees, on layer 31/0.
# nets.gds (database unit 1 nm), top cell CHIP, in the manner of a standard
#   cell row: taps 65/44 (1 um squares of cell TAP, with a contact 66/44),
#   n-wells 64/20, metal 67/20 with text labels on 67/5, a frame on 1/0:
#   row y 0: three taps outside a well, joined by a metal strip VSS;
#   row y 5 um: three taps in a well, joined by a metal strip VDD;
#   row y 10 um: two taps in a well, a metal strip also labelled VDD (a
#               net of its own that shares the name);
#   a tap without a contact at (10, 0) um, and one at (10, 5) um that a well
#   covers in its right half (two contact areas, nets of their own).
import pya


def polygon(points):
    return pya.Polygon([pya.Point(x, y) for x, y in points])


def write_good(path):
    layout = pya.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOP")
    unit = layout.create_cell("UNIT")
    lshape = layout.create_cell("LSHAPE")
    sub, well, frame = layout.layer(31, 0), layout.layer(32, 0), layout.layer(1, 0)
    top.shapes(sub).insert(pya.Box(0, 0, 4000, 4000))
    top.shapes(sub).insert(pya.Box(2000, 2000, 6000, 5000))
    top.shapes(sub).insert(polygon([(10000, 0), (10000, 6000), (12000, 6000), (12000, 2000),
                                    (16000, 2000), (16000, 0)]))
    unit.shapes(sub).insert(pya.Box(0, 0, 1000, 1000))
    top.insert(pya.CellInstArray(unit.cell_index(), pya.Trans(10000, 10000),
                                 pya.Vector(3000, 0), pya.Vector(0, 3000), 3, 2))
    ring = pya.Polygon(pya.Box(20000, 0, 28000, 8000))
    ring.insert_hole(pya.Box(22000, 2000, 26000, 6000))
    top.shapes(well).insert(ring)
    top.shapes(well).insert(polygon([(0, 10000), (6000, 10000), (4000, 12000), (2000, 12000)]))
    top.shapes(well).insert(pya.Box(4000, 0, 8000, 2000))
    lshape.shapes(well).insert(polygon([(0, 0), (3000, 0), (3000, 1000), (1000, 1000), (1000, 2000),
                                        (0, 2000)]))
    top.insert(pya.CellInstArray(lshape.cell_index(), pya.Trans(pya.Trans.R90, 24000, 12000)))
    top.shapes(frame).insert(pya.Box(-2000, -2000, 30000, 18000))
    layout.write(path)


def write_bad(path):
    layout = pya.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("TOPA")
    layout.create_cell("TOPB")
    leaf = layout.create_cell("LEAF")
    sub = layout.layer(31, 0)
    top.shapes(sub).insert(polygon([(0, 0), (5000, 0), (3000, 1000), (0, 1000)]))
    top.shapes(sub).insert(pya.Box(0, 3000, 1000, 4000))
    leaf.shapes(sub).insert(pya.Box(0, 0, 1000, 1000))
    top.insert(pya.CellInstArray(leaf.cell_index(), pya.ICplxTrans(1, 30, False, 8000, 0)))
    layout.write(path)


def write_names(path):
    layout = pya.Layout()
    layout.dbu = 0.001
    sub = layout.layer(31, 0)
    for name, x in (("CELLX", 0), ("CELLY", 2000)):
        layout.create_cell(name).shapes(sub).insert(pya.Box(x, 0, x + 1000, 1000))
    layout.write(path)


def write_nets(path):
    layout = pya.Layout()
    layout.dbu = 0.001
    top = layout.create_cell("CHIP")
    tap = layout.create_cell("TAP")
    tap_layer, contact, well = layout.layer(65, 44), layout.layer(66, 44), layout.layer(64, 20)
    metal, labels, frame = layout.layer(67, 20), layout.layer(67, 5), layout.layer(1, 0)
    tap.shapes(tap_layer).insert(pya.Box(0, 0, 1000, 1000))
    tap.shapes(contact).insert(pya.Box(200, 200, 800, 800))
    for y, count, name, in_well in ((0, 3, "VSS", False), (5000, 3, "VDD", True), (10000, 2, "VDD", True)):
        top.insert(pya.CellInstArray(tap.cell_index(), pya.Trans(0, y), pya.Vector(3000, 0), pya.Vector(0, 0),
                                     count, 1))
        top.shapes(metal).insert(pya.Box(0, y, 3000 * count - 2000, y + 1000))
        top.shapes(labels).insert(pya.Text(name, pya.Trans(500, y + 500)))
        if in_well:
            top.shapes(well).insert(pya.Box(-500, y - 500, 3000 * count - 1500, y + 1500))
    top.shapes(tap_layer).insert(pya.Box(10000, 0, 11000, 1000))
    top.shapes(tap_layer).insert(pya.Box(10000, 5000, 12000, 6000))
    top.shapes(well).insert(pya.Box(11000, 4500, 12500, 6500))
    top.shapes(frame).insert(pya.Box(-2000, -2000, 14000, 13000))
    layout.write(path)


write_good(dir + "/good.gds")
write_nets(dir + "/nets.gds")
write_bad(dir + "/bad.gds")
write_names(dir + "/names.gds")
