# Checks an SVG picture and reads pixels of its rendering:
#   python3 svg_probe.py picture.svg picture.png x,y ...
# Parses the SVG as XML (a parse error ends with a traceback and status 1),
# decodes the PNG (8-bit RGB or RGBA, as rsvg-convert writes it) and prints
# "x,y #rrggbb" for every pixel asked for.
import struct
import sys
import xml.etree.ElementTree
import zlib

xml.etree.ElementTree.parse(sys.argv[1])
data = open(sys.argv[2], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    pos += 12 + length
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and colour in (2, 6), "unexpected PNG format"
    elif kind == b"IDAT":
        idat += body
raw = zlib.decompress(idat)
step = 4 if colour == 6 else 3
stride = width * step
rows, previous, at = [], bytearray(stride), 0
for y in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for x in range(stride):
        a = line[x - step] if x >= step else 0
        b = previous[x]
        c = previous[x - step] if x >= step else 0
        if kind == 1:
            line[x] = (line[x] + a) & 255
        elif kind == 2:
            line[x] = (line[x] + b) & 255
        elif kind == 3:
            line[x] = (line[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line
for point in sys.argv[3:]:
    x, y = map(int, point.split(","))
    print("%s #%02x%02x%02x" % ((point,) + tuple(rows[y][x * step:x * step + 3])))
