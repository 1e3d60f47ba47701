"""Weight tables of the two compiled-in networks (standard library only).

Each row: (name, dims, dtype) with dims = (out, kernel H, kernel W, in) for
weights and (1, 1, 1, n) for biases; dtype 1 = 16-bit float, 5 = 32-bit int.
The row order is the layer order; rows no layer reads come last. Shared by
export.py (which fills the values) and check_weights.py (CI).
"""

ALIGN = 128
DTYPE_SIZE = {1: 2, 5: 4}
DTYPE_NAME = {1: "float16", 5: "int32"}


def _sep(cin, cout):
    return [(cin, 3, 3, 1), (cout, 1, 1, cin)]


def face_rows():
    convs = [(8, 3, 3, 3)]
    convs += _sep(8, 16) + _sep(16, 16)
    convs += _sep(16, 32) + _sep(32, 32) * 2
    convs += _sep(32, 32) * 6
    convs += _sep(32, 32) + _sep(64, 32) + _sep(64, 32)   # fpn_conv1..3
    convs += _sep(32, 32) + _sep(64, 32) + _sep(64, 32)   # pan_conv1, 3, 5
    rows = []
    k = 0

    def conv(shape):
        nonlocal k
        rows.append(("onnx::Conv_%d" % (675 + 3 * k), shape, 1))
        rows.append(("onnx::Conv_%d" % (676 + 3 * k), (1, 1, 1, shape[0]), 1))
        k += 1

    def pred(kind, lv, cout):
        rows.append(("head.%s_preds.%d.weight" % (kind, lv), (cout, 1, 1, 32), 1))
        rows.append(("head.%s_preds.%d.bias" % (kind, lv), (1, 1, 1, cout), 1))

    for s in convs:
        conv(s)
    for lv in range(3):
        for s in _sep(32, 32) * 3:       # stem, cls_convs.0, cls_convs.1
            conv(s)
        pred("cls", lv, 1)
        for s in _sep(32, 32) * 2:       # reg_convs.0, reg_convs.1
            conv(s)
        pred("reg", lv, 4)
        pred("obj", lv, 1)
        pred("lmk", lv, 10)
    assert k == 65
    rows.append(("/backbone/up/Constant_output_0", (1, 1, 1, 4), 1))
    rows.append(("_v_385", (1, 1, 1, 3), 5))
    return rows


def landmark_rows():
    convs = [(32, 3, 3, 3), (32, 3, 3, 32)]

    def inv(cin, cexp, cout):
        return [(cexp, 1, 1, cin), (cexp, 3, 3, 1), (cout, 1, 1, cexp)]

    convs += inv(32, 192, 40) + inv(40, 240, 40) * 2
    convs += inv(40, 240, 40) * 4
    convs += inv(40, 240, 40) * 4
    convs += inv(40, 240, 80) + inv(80, 480, 80) * 4
    convs += [(80, 3, 3, 40), (80, 3, 3, 40), (160, 3, 3, 80)]
    assert len(convs) == 53
    rows = []
    for k, s in enumerate(convs):
        rows.append((str(5 + 8 * k), s, 1))
        rows.append((str(6 + 8 * k), (1, 1, 1, s[0]), 1))
    for w, b, cout in (("431", "432", 560), ("435", "436", 3), ("439", "440", 106)):
        rows.append((w, (cout, 1, 1, 320), 1))
        rows.append((b, (1, 1, 1, cout), 1))
    for n in ("595", "596", "597"):
        rows.append((n, (1, 1, 1, 1), 5))
    return rows


def count(dims):
    n = 1
    for d in dims:
        n *= d
    return n


def layout(rows):
    """(offsets, total bytes): each tensor starts on an ALIGN boundary; the
    total ends right after the last tensor's data."""
    offs, pos = [], 0
    for _, dims, dt in rows:
        pos = (pos + ALIGN - 1) // ALIGN * ALIGN
        offs.append(pos)
        pos += count(dims) * DTYPE_SIZE[dt]
    return offs, pos


MODELS = {"face_detector": face_rows, "face_landmark": landmark_rows}
