# The KLayout part of gds2cell, run in KLayout's batch mode:
#
#   klayout -b -r gds2cell.py -rd file=LAYOUT -rd top=CELL -rd out=DIRECTORY
#
# DIRECTORY/request.txt holds the rules, one per line, fields separated by
# tabs (expressions in postfix form: words "L/D", mask names, "+", "&", "-"):
#   mask <conductor> <mask> <text> <postfix>     shapes of a contact mask
#   connect <text> <postfix> <text> <postfix>... layers that touch the next
#   label <L/D> <text> <postfix>                 labels naming nets of a layer
#
# Reads a GDSII or OASIS file and takes the top cell (the only one when top
# is empty). The layers are read hierarchically and combined by KLayout's
# region operations; the shapes of every mask are merged, and their
# boundary edges without the vertical ones, each from left to right, are
# written as layout text ("edge xl yl xr yr conductor") into
# DIRECTORY/layout.txt. With connections, KLayout's netlist extraction
# finds the net of every contact area (net names from the labels), and
# DIRECTORY/nets.txt gets the table of areas and nets:
#   net <number> <name or ->     area <x> <y> <mask> <net>
# with an area named by its origin, the lowest point of its leftmost side.
# DIRECTORY/meta.txt gets the database unit, the top cell's bounding box,
# the shape count of each mask rule and notes, or "error" lines naming every
# problem found (an unreadable file, an unknown or ambiguous top cell, a
# missing layer, an edge that is not horizontal, vertical or at 45
# degrees); its last line is "done", so that a run that broke off is
# recognised. Coordinates are database units.
import pya

MAX_SHAPE_REPORTS = 20
OPERATORS = ("+", "&", "-")


def read_request(path):
    masks, chains, labels = [], [], []
    with open(path) as text:
        for line in text:
            f = line.rstrip("\n").split("\t")
            if f[0] == "mask":
                masks.append((int(f[1]), f[2], f[3], f[4].split()))
            elif f[0] == "connect":
                chains.append([(f[i], f[i + 1].split()) for i in range(1, len(f), 2)])
            elif f[0] == "label":
                labels.append((f[1], f[2], f[3].split()))
    return masks, chains, labels


def is_layer(word):
    return word[0].isdigit()


def layer_number(word):
    number, datatype = word.split("/")
    return int(number), int(datatype)


def good_direction(a, b):
    dx, dy = b.x - a.x, b.y - a.y
    return dx == 0 or dy == 0 or abs(dx) == abs(dy)


def first_bad_edge(polygon):
    for edge in polygon.each_edge():
        if not good_direction(edge.p1, edge.p2):
            return edge
    return None


# A cell's name for messages. KLayout reads names as UTF-8; a name in
# another coding cannot be read, and the cell is named by its index, "#N",
# which -t takes too.
def cell_name(cell):
    try:
        return cell.name
    except RuntimeError:
        return "#%d (its name is not UTF-8)" % cell.cell_index()


# A net's name, from its labels; one that is not UTF-8 counts as none.
def net_name(net):
    try:
        return net.name
    except RuntimeError:
        return ""


def cell_by_index(layout, name):
    if name.startswith("#") and name[1:].isdigit() and int(name[1:]) < layout.cells():
        return layout.cell(int(name[1:]))
    return None


# The circuit of the top cell in the extracted netlist: found by its name,
# or, for a name that cannot be read, as the netlist's top circuit.
def top_circuit(netlist, top):
    try:
        return netlist.circuit_by_name(top.name)
    except RuntimeError:
        return next(iter(netlist.each_circuit_top_down()), None)


def choose_top(layout, name, errors):
    if name:
        cell = layout.cell(name) or cell_by_index(layout, name)
        if cell is None:
            errors.append("no cell '%s' in %s" % (name, file))
        return cell
    tops = layout.top_cells()
    if len(tops) == 1:
        return tops[0]
    if not tops:
        errors.append("%s holds no cell" % file)
    else:
        names = ", ".join(sorted(cell_name(c) for c in tops))
        errors.append("%s has %d top cells (%s): choose one with -t" % (file, len(tops), names))
    return None


# Every layer a mask reads must be in the file; a missing one is named with
# the mask. A layer of connections or labels may be missing (a clip of a
# layout need not hold every layer): it has no shapes, and a note says so.
def check_layers(layout, masks, chains, labels, errors, notes):
    for conductor, mask, text, postfix in masks:
        for word in postfix:
            if is_layer(word) and layout.find_layer(*layer_number(word)) is None:
                errors.append("layer %s (mask %s) is not in %s" % (word, mask, file))
    others = [word for chain in chains for text, postfix in chain for word in postfix if is_layer(word)]
    others += [word for texts, text, postfix in labels for word in [texts] + postfix if is_layer(word)]
    for word in sorted(set(others), key=others.index):
        if layout.find_layer(*layer_number(word)) is None:
            notes.append("layer %s is not in %s: it has no shapes to connect" % (word, file))


# The flattened shapes of one layer mapped as it is: every shape with an
# edge of another direction is reported with its cell. Returns the count.
def check_layer_shapes(top, index, name, errors, reports):
    shapes = 0
    it = top.begin_shapes_rec(index)
    while not it.at_end():
        shape = it.shape()
        polygon = shape.polygon
        if polygon is not None:
            shapes += 1
            bad = first_bad_edge(polygon.transformed(it.trans()))
            if bad is not None:
                reports[0] += 1
                if reports[0] <= MAX_SHAPE_REPORTS:
                    errors.append("layer %s: %s in cell %s: edge %s in %s is not horizontal, vertical "
                                  "or at 45 degrees" % (name, shape, cell_name(it.cell()), bad, cell_name(top)))
        it.next()
    return shapes


# The regions of the layers, read hierarchically into the extractor; the
# same expression gives the same region, so that a connection and a label
# that name it meet on one layer of the extractor.
class Regions:
    def __init__(self, layout, top):
        self.layout = layout
        self.l2n = pya.LayoutToNetlist(pya.RecursiveShapeIterator(layout, top, []))
        self.layers = {}  # by "L/D"
        self.masks = {}  # by mask name
        self.known = {}  # by postfix text
        self.texts = {}  # label layers by "L/D"

    def layer(self, word):
        if word not in self.layers:
            index = self.layout.find_layer(*layer_number(word))
            name = "l" + word.replace("/", "_")
            self.layers[word] = self.l2n.make_layer(name) if index is None else self.l2n.make_layer(index, name)
        return self.layers[word]

    def evaluate(self, postfix):
        key = " ".join(postfix)
        if key in self.known:
            return self.known[key]
        stack = []
        for word in postfix:
            if word in OPERATORS:
                b, a = stack.pop(), stack.pop()
                stack.append(a + b if word == "+" else a & b if word == "&" else a - b)
            elif is_layer(word):
                stack.append(self.layer(word))
            else:
                stack.append(self.masks[word])
        self.known[key] = stack[0]
        return stack[0]

    def add_to_mask(self, mask, region):
        self.masks[mask] = self.masks[mask] + region if mask in self.masks else region
        self.known[mask] = self.masks[mask]

    # Gives every region that results of an operation a name in the
    # extractor, so that it can be connected (layers have one).
    def register_all(self):
        plain = [id(region) for region in self.layers.values()]
        for number, region in enumerate(self.known.values()):
            if id(region) not in plain:
                self.l2n.register(region, "r%d" % number)
                plain.append(id(region))

    # The labels of a layer, or None when the file has no such layer.
    def text_layer(self, word):
        if word not in self.texts:
            number, datatype = layer_number(word)
            index = self.layout.find_layer(number, datatype)
            self.texts[word] = None if index is None else self.l2n.make_text_layer(index, "t%d_%d" % (number, datatype))
        return self.texts[word]


def conductor_edges(conductor, region, name, errors):
    lines = []
    for polygon in region.each():
        for edge in polygon.each_edge():
            a, b = edge.p1, edge.p2
            if a.x == b.x:
                continue
            if not good_direction(a, b):
                errors.append("%s: the merged shapes have an edge %s that is not horizontal, "
                              "vertical or at 45 degrees (slanted edges cross between grid points)"
                              % (name, edge))
                continue
            if a.x > b.x:
                a, b = b, a
            lines.append("edge %d %d %d %d %d\n" % (a.x, a.y, b.x, b.y, conductor))
    return lines


# Where wendlok puts the origin of the terminal of an area: the lowest point
# of its leftmost side.
def origin(polygon):
    points = list(polygon.each_point_hull())
    left = min(p.x for p in points)
    return left, min(p.y for p in points if p.x == left)


def escape(name):
    word = "".join(chr(b) if 33 <= b <= 126 and b != 37 else "%%%02X" % b for b in name.encode("utf-8"))
    return "%2D" if word == "-" else word


# Connects the layers, extracts the netlist and finds the net of every
# contact area through the nets of the top cell. An area that reaches no
# net of the top cell is a net of its own. Returns the table; adds to notes.
def extract_nets(regions, top, merged, chains, labels, notes):
    l2n = regions.l2n
    links = [[regions.evaluate(postfix) for text, postfix in chain] for chain in chains]
    targets = [(regions.text_layer(texts), regions.evaluate(postfix)) for texts, text, postfix in labels]
    regions.register_all()
    for chain in links:
        for region in chain:
            l2n.connect(region)
        for a, b in zip(chain, chain[1:]):
            l2n.connect(a, b)
    connected = set(word for chain in chains for text, postfix in chain for word in postfix if not is_layer(word))
    for mask, region in regions.masks.items():
        l2n.connect(region)
        if mask not in connected:
            notes.append("mask %s is in no connection: each of its areas is a net of its own" % mask)
    for texts, region in targets:
        if texts is not None:
            l2n.connect(region, texts)
    l2n.extract_netlist()
    circuit = top_circuit(l2n.netlist(), top)
    net_of_area = {}
    for net in circuit.each_net() if circuit is not None else []:
        for mask, region in regions.masks.items():
            shapes = l2n.shapes_of_net(net, region, True)
            for polygon in shapes.merged().each():
                net_of_area[(mask,) + origin(polygon)] = (net.cluster_id, net_name(net))
    numbers, names, areas, alone = {}, [], [], 0
    for mask, region in merged:
        for polygon in region.each():
            x, y = origin(polygon)
            key = net_of_area.get((mask, x, y))
            if key is None:
                alone += 1
                key = ("alone", mask, x, y), ""
            if key[0] not in numbers:
                numbers[key[0]] = len(names) + 1
                names.append(key[1])
            areas.append("area %d %d %s %d\n" % (x, y, mask, numbers[key[0]]))
    if alone:
        notes.append("%d contact areas reach no net of cell %s: each is a net of its own" % (alone, cell_name(top)))
    table = ["# nets of the contact areas: net <number> <name>, area <x> <y> <mask> <net>\n"]
    table += ["net %d %s\n" % (i + 1, escape(name) if name else "-") for i, name in enumerate(names)]
    return table + areas


def convert():
    errors = []
    layout = pya.Layout()
    try:
        layout.read(file)
    except Exception as error:
        return ["cannot read %s: %s" % (file, str(error).replace(" in Layout.read", ""))], [], "", []
    masks, chains, labels = read_request(out + "/request.txt")
    top = choose_top(layout, top_name, errors)
    notes = []
    check_layers(layout, masks, chains, labels, errors, notes)
    if errors:
        return errors, [], "", []
    if top.bbox().empty():
        return ["cell %s is empty" % cell_name(top)], [], "", []
    box = top.bbox()
    meta = ["dbu %.17g\n" % layout.dbu, "box %d %d %d %d\n" % (box.left, box.bottom, box.right, box.top)]
    regions, reports, names = Regions(layout, top), [0], {}
    for conductor, mask, text, postfix in masks:
        region = regions.evaluate(postfix)
        regions.add_to_mask(mask, region)
        if len(postfix) == 1:
            name = "%s (mask %s)" % (text, mask)
            count = check_layer_shapes(top, layout.find_layer(*layer_number(text)), name, errors, reports)
            meta.append("shapes %s %s %d\n" % (text, mask, count))
        else:
            meta.append("areas %s %s %d\n" % (text, mask, region.merged().count()))
        names.setdefault(mask, (conductor, "layer %s (mask %s)" % (text, mask) if len(postfix) == 1
                                else "mask %s" % mask))
    if reports[0] > MAX_SHAPE_REPORTS:
        errors.append("... and %d more such shapes" % (reports[0] - MAX_SHAPE_REPORTS))
    if errors:
        return errors, [], "", []
    lines, merged = [], []
    for mask, (conductor, name) in sorted(names.items(), key=lambda item: item[1][0]):
        merged.append((mask, regions.masks[mask].merged()))
        lines += conductor_edges(conductor, merged[-1][1], name, errors)
    table = []
    if chains and not errors:
        table = extract_nets(regions, top, merged, chains, labels, notes)
        meta += ["note %s\n" % note for note in notes]
    return errors, lines, "".join(meta), table


top_name = top
errors, lines, meta, table = convert()
with open(out + "/layout.txt", "w") as text:
    text.writelines(lines)
if table:
    with open(out + "/nets.txt", "w") as text:
        text.writelines(table)
with open(out + "/meta.txt", "w") as text:
    if errors:
        text.writelines("error %s\n" % e.replace("\n", " ") for e in errors)
    else:
        text.write(meta)
    text.write("done\n")
