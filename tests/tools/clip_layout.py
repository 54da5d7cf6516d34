# Writes a rectangular clip of a layout's top cell with KLayout:
#   klayout -b -r clip_layout.py -rd source=LAYOUT -rd out=CLIP -rd box=XL,YB,XR,YT
# (the box in micrometres). The clip keeps the hierarchy: cells that lie
# inside the box whole are kept as they are, the others are cut.
import pya

layout = pya.Layout()
layout.read(source)
top = layout.top_cells()[0]
xl, yb, xr, yt = (float(v) for v in box.split(","))
clip = layout.clip(top.cell_index(), pya.DBox(xl, yb, xr, yt))
options = pya.SaveLayoutOptions()
options.clear_cells()
options.add_cell(clip)
layout.write(out, options)
