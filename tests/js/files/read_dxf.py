# Reads a DXF file with ezdxf as a user's program would, the encoding taken from the file's own
# header, and prints what the tests compare: header, layers, entities.
import json
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
out = {
    "acadver": doc.header.get("$ACADVER"),
    "codepage": doc.header.get("$DWGCODEPAGE"),
    "encoding": doc.encoding,
    "insunits": doc.header.get("$INSUNITS"),
    "layers": {l.dxf.name: l.dxf.color for l in doc.layers if l.dxf.name not in ("0", "Defpoints")},
    "entities": [],
}
for e in doc.modelspace():
    kind = e.dxftype()
    if kind == "POLYLINE":
        out["entities"].append({
            "type": kind, "layer": e.dxf.layer, "closed": e.is_closed,
            "points": [[v.dxf.location.x, v.dxf.location.y] for v in e.vertices],
        })
    elif kind == "CIRCLE":
        out["entities"].append({
            "type": kind, "layer": e.dxf.layer, "center": [e.dxf.center.x, e.dxf.center.y], "radius": e.dxf.radius,
        })
    elif kind == "TEXT":
        out["entities"].append({
            "type": kind, "layer": e.dxf.layer, "text": e.dxf.text,
            "insert": [e.dxf.insert.x, e.dxf.insert.y],
            "align": [e.dxf.align_point.x, e.dxf.align_point.y],
            "height": e.dxf.height, "halign": e.dxf.halign,
        })
    else:
        out["entities"].append({"type": kind, "layer": e.dxf.layer})
print(json.dumps(out, ensure_ascii=False))
