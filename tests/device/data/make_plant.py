#!/usr/bin/env python3
"""Writes plant.json: the simulated device of the device symbol tests (a few hundred symbols over
structures, arrays with non-zero lower bounds, enums, pointers, references, aliases, methods,
properties, hidden and read-only attributes, a self-containing structure and a few malformed
entries), with the datatypes the library's user stores for it. Run it from this folder after a
change and commit both files."""
import json

RO = {"ZuvoSymbol.ReadOnly": ""}
HIDE = {"ZuvoSymbol.Hide": ""}


def struct(name, size, members, methods=None, properties=None, attributes=None, kind=7):
    d = {"name": name, "size": size, "kind": kind, "id": 65, "subItems": members}
    if methods:
        d["methods"] = methods
    if properties:
        d["properties"] = properties
    if attributes:
        d["attributes"] = attributes
    return d


def member(name, type_, offset, size, attributes=None):
    m = {"name": name, "type": type_, "offset": offset, "size": size}
    if attributes:
        m["attributes"] = attributes
    return m


def array(name, base, dims, size, kind_id=(5, 0)):
    return {"name": name, "typeText": base, "baseType": base, "size": size, "kind": kind_id[0],
            "id": kind_id[1], "dimensions": dims}


datatypes = [
    {"name": "E_Mode", "size": 2, "kind": 2, "id": 2,
     "enumValues": [{"name": "Off", "value": 0}, {"name": "Auto", "value": 1}, {"name": "Manual", "value": 2}]},
    struct("ST_Motor", 36, [member("speed", "INT", 0, 2), member("current", "REAL", 4, 4),
                            member("mode", "E_Mode", 8, 2), member("serial", "STRING(20)", 10, 21, RO)]),
    {"name": "T_Motor", "typeText": "ST_Motor", "size": 36, "kind": 7, "id": 65},
    {"name": "T_Speed", "typeText": "INT", "size": 2, "kind": 2, "id": 2},
    array("ARRAY [1..4] OF ST_Motor", "ST_Motor", [[1, 4]], 144),
    array("ARRAY [-2..2] OF INT", "INT", [[-2, 5]], 10),
    array("ARRAY [1..3, 0..1] OF REAL", "REAL", [[1, 3], [0, 2]], 24),
    {"name": "POINTER TO ST_Motor", "typeText": "ST_Motor", "size": 8, "kind": 9, "id": 20, "entryFlags": 0x14},
    {"name": "REFERENCE TO INT", "typeText": "INT", "size": 8, "kind": 9, "id": 20, "entryFlags": 0x12},
    struct("ST_Line", 176, [member("motors", "ARRAY [1..4] OF ST_Motor", 0, 144),
                            member("drive", "POINTER TO ST_Motor", 144, 8),
                            member("count", "UDINT", 152, 4, RO), member("secret", "INT", 156, 2, HIDE),
                            member("cells", "ARRAY [-2..2] OF INT", 158, 10)]),
    struct("FB_Station", 184, [member("line", "ST_Line", 0, 176), member("busy", "BOOL", 176, 1)],
           methods=[{"name": "reset", "returnType": "BOOL",
                     "parameters": [{"name": "hard", "type": "BOOL", "flags": 1}]},
                    {"name": "stop", "returnType": ""}],
           properties=[{"name": "state", "type": "E_Mode", "getter": True, "setter": False}]),
    struct("ST_Cycle", 8, [member("value", "INT", 0, 2), member("next", "ST_Cycle", 2, 6)]),
]

symbols = []
offset = 0


def add(name, type_, size, data_type, **extra):
    global offset
    s = {"name": name, "type": type_, "size": size, "dataType": data_type, "indexOffset": offset}
    s.update(extra)
    symbols.append(s)
    offset += (size + 7) // 8 * 8


for i in range(1, 101):
    extra = {"comment": "c" * 300} if i % 25 == 0 else {}
    add(f"GVL.counter{i}", "INT", 2, 2, **extra)
for i in range(1, 51):
    add(f"GVL.speed{i}", "T_Speed", 2, 2)
for i in range(1, 21):
    add(f"GVL.mode{i}", "E_Mode", 2, 2)
for i in range(1, 21):
    add(f"GVL.text{i}", "STRING(20)", 21, 30)
for i in range(1, 11):
    add(f"GVL.cells{i}", "ARRAY [-2..2] OF INT", 10, 65)
add("GVL.matrix", "ARRAY [1..3, 0..1] OF REAL", 24, 65)
for i in range(1, 11):
    add(f"GVL.pMotor{i}", "POINTER TO ST_Motor", 8, 65)
for i in range(1, 11):
    add(f"GVL.rCount{i}", "REFERENCE TO INT", 8, 65)
for i in range(1, 11):
    add(f"GVL.motorAlias{i}", "T_Motor", 36, 65)
for i in range(1, 21):
    add(f"MAIN.line{i}", "ST_Line", 176, 65)
for i in range(1, 21):
    add(f"MAIN.station{i}", "FB_Station", 184, 65)
for i in range(1, 6):
    add(f"MAIN.station{i}#reset", "BOOL", 1, 33)
for i in range(1, 6):
    add(f"MAIN.hidden{i}", "INT", 2, 2, attributes=HIDE)
for i in range(1, 6):
    add(f"MAIN.readonly{i}", "INT", 2, 2, attributes={"ZuvoSymbol.ReadOnly": "", "unit": "mm"})
add("MAIN.cycle", "ST_Cycle", 8, 65)
# Malformed entries: each fails its own symbol only.
add("BAD.namePastEnd", "INT", 2, 2, nameLength=5000)
add("BAD.typePastEnd", "INT", 2, 2, typeLength=300)
add("BAD.hugeEntry", "INT", 2, 2, entryLength="0xFFFFFFFF")
add("BAD.attributesPastEnd", "INT", 2, 2, attributes={"a": "b"}, attributeCount=40)
add("BAD.typeSize", "UDINT", 2, 0)

with open("plant.json", "w") as out:
    out.write("{\n")
    out.write('  "name": "PLANT", "runtimePort": 851, "state": 5,\n')
    out.write('  "datatypes": [\n')
    out.write(",\n".join("    " + json.dumps(d) for d in datatypes))
    out.write("\n  ],\n")
    out.write('  "symbols": [\n')
    out.write(",\n".join("    " + json.dumps(s) for s in symbols))
    out.write("\n  ]\n}\n")
print(len(symbols), "symbols,", len(datatypes), "datatypes")
