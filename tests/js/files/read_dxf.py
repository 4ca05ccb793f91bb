# Reads a DXF file with ezdxf and prints what the tests compare: header, layers, entities.
import json
import sys

import ezdxf

# The page writes the file as UTF-8 text, like every file it saves.
doc = ezdxf.readfile(sys.argv[1], encoding="utf-8")
out = {
    "acadver": doc.header.get("$ACADVER"),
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
