#!/usr/bin/python3
"""Checks the exported weight files and reference vectors (standard library
only, so CI runs it without torch and without training).

  /usr/bin/python3 check_weights.py [weights dir] [reference dir]

Checks, per model: the manifest lists exactly the table's rows in order with
their names, dims, dtypes and layout; every offset is 128-byte aligned, in
order, without overlap, with the byte count its dims and dtype give; the
binary has exactly the manifest's total size and checksum, zero padding, and
finite half values; the value totals are those of the runtime tables. Then
every reference vector file has the size its index entry says.
"""
import hashlib
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tables  # noqa: E402

EXPECTED_VALUES = {"face_detector": 48455, "face_landmark": 992952}
EXPECTED_ROWS = {"face_detector": 156, "face_landmark": 115}
# Storage bytes per dtype code: the detector's three unused integer rows
# (the reshape shape) are 32-bit, everything else is half precision.
EXPECTED_BYTES = {"face_detector": {1: 96904, 5: 12}}


def fail(msg):
    print("FAIL:", msg)
    return 1


def check_model(wdir, name):
    errors = 0
    try:
        with open(os.path.join(wdir, name + ".json")) as f:
            man = json.load(f)
        with open(os.path.join(wdir, name + ".bin"), "rb") as f:
            blob = f.read()
    except (OSError, ValueError) as e:
        return fail("%s: cannot read exported files: %s" % (name, e))
    rows = tables.MODELS[name]()
    ts = man.get("tensors", [])
    if len(rows) != EXPECTED_ROWS[name] or len(ts) != len(rows):
        return fail("%s: %d manifest rows, table has %d, expected %d" % (name, len(ts), len(rows), EXPECTED_ROWS[name]))
    values = 0
    stored = {}
    end_prev = 0
    covered = bytearray(len(blob))
    for k, ((rname, dims, dt), t) in enumerate(zip(rows, ts)):
        where = "%s row %d (%s)" % (name, k, rname)
        if t.get("name") != rname:
            errors += fail("%s: name %r" % (where, t.get("name")))
        if list(t.get("dims", [])) != list(dims):
            errors += fail("%s: dims %r, expected %r" % (where, t.get("dims"), list(dims)))
        if t.get("dtype") != dt or t.get("layout") != 1:
            errors += fail("%s: dtype %r layout %r" % (where, t.get("dtype"), t.get("layout")))
        off, nb = t.get("offset", -1), t.get("bytes", -1)
        want = tables.count(dims) * tables.DTYPE_SIZE[dt]
        if nb != want:
            errors += fail("%s: %r bytes, expected %d" % (where, nb, want))
        if not isinstance(off, int) or off % tables.ALIGN or off < end_prev or off + want > len(blob):
            errors += fail("%s: bad offset %r" % (where, off))
            continue
        end_prev = off + want
        values += tables.count(dims)
        stored[dt] = stored.get(dt, 0) + want
        for i in range(off, off + want):
            covered[i] = 1
        if dt == 1:
            for (v,) in struct.iter_unpack("<e", blob[off:off + want]):
                if not math.isfinite(v):
                    errors += fail("%s: non-finite value" % where)
                    break
    if values != EXPECTED_VALUES[name]:
        errors += fail("%s: %d values, expected %d" % (name, values, EXPECTED_VALUES[name]))
    if name in EXPECTED_BYTES and stored != EXPECTED_BYTES[name]:
        errors += fail("%s: bytes per dtype %r, expected %r" % (name, stored, EXPECTED_BYTES[name]))
    offs, total = tables.layout(rows)
    if len(blob) != total or man.get("total_bytes") != total:
        errors += fail("%s: %d bytes in file, manifest %r, layout %d" % (name, len(blob), man.get("total_bytes"), total))
    if man.get("alignment") != tables.ALIGN:
        errors += fail("%s: alignment %r" % (name, man.get("alignment")))
    if any(b and not c for b, c in zip(blob, covered)):
        errors += fail("%s: padding bytes are not zero" % name)
    if man.get("sha256") != hashlib.sha256(blob).hexdigest():
        errors += fail("%s: checksum differs from the manifest" % name)
    if not errors:
        print("ok %s: %d tensors, %d values, %d bytes" % (name, len(ts), values, len(blob)))
    return errors


def check_reference(rdir):
    errors = 0
    path = os.path.join(rdir, "index.json")
    try:
        with open(path) as f:
            idx = json.load(f)
    except (OSError, ValueError) as e:
        return fail("reference index: %s" % e)
    size = {"u8": 1, "f32": 4}
    n = 0
    for case in idx.get("cases", []):
        for v in case.get("vectors", []):
            want = size[v["dtype"]]
            for d in v["shape"]:
                want *= d
            p = os.path.join(rdir, v["file"])
            if not os.path.isfile(p) or os.path.getsize(p) != want:
                errors += fail("reference %s: expected %d bytes" % (v["file"], want))
            n += 1
    if n == 0:
        errors += fail("reference index lists no vectors")
    if not errors:
        print("ok reference: %d vectors in %d cases" % (n, len(idx["cases"])))
    return errors


def main():
    wdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "weights")
    rdir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "reference")
    failed = [check_model(wdir, m) > 0 for m in ("face_detector", "face_landmark")]
    failed.append(check_reference(rdir) > 0)
    print("%d passed, %d failed" % (failed.count(False), failed.count(True)))
    return 1 if any(failed) else 0


if __name__ == "__main__":
    sys.exit(main())
