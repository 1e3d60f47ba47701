#!/usr/bin/env python3
"""Writes the compiled-in layer and weight tables of the two face networks.

The layer rows follow from the networks' naming and architecture rules below;
the weight rows come from the exported manifests (weights/<model>.json), whose
names and shapes are checked against training/tables.py. Each weight row
points into the embedded weight file at the manifest's offset.

usage: gen_model_tables.py <model> <manifest.json> <out.cpp>
  model: face_detector | face_landmark
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "training"))
import tables  # noqa: E402

PARAMS = 24


class Row:
    def __init__(self, name, type_, inputs, output, weights=(), params=None, floats=None):
        self.name = name
        self.type = type_
        self.blobs = list(inputs) + [output]
        self.weights = list(weights)
        self.params = [0] * PARAMS
        for slot, value in (params or {}).items():
            self.params[slot] = value
        for slot, value in (floats or {}).items():
            self.params[slot] = struct.unpack("<i", struct.pack("<f", value))[0]

    @property
    def output(self):
        return self.blobs[-1]


def conv_params(kernel, stride, group=0):
    pad = kernel // 2
    p = {0: kernel, 1: kernel, 2: pad, 3: pad, 4: pad, 5: pad, 6: stride, 7: stride, 8: 1, 9: 1}
    if group:
        p[10] = group
    return p


# --- face detector -----------------------------------------------------------

ACT_RELU, ACT_SIGMOID, ACT_HARD_SIGMOID = 1, 5, 8


class FaceBuilder:
    def __init__(self):
        self.rows = []
        self.k = 0  # non-prediction convolutions so far

    def add(self, row):
        self.rows.append(row)
        return row.output

    def conv_weights(self):
        names = ("onnx::Conv_%d" % (675 + 3 * self.k), "onnx::Conv_%d" % (676 + 3 * self.k))
        self.k += 1
        return names

    def hswish(self, path, x):
        hs = self.add(Row(path + "/act/HardSigmoid", "HardSigmoid", [x], path + "/act/HardSigmoid_output_0",
                          params={0: ACT_HARD_SIGMOID}, floats={16: 1.0 / 6.0, 17: 0.5}))
        return self.add(Row(path + "/act/Mul", "Mul", [x, hs], path + "/act/Mul_output_0"))

    def stem(self, path, x):
        name = path + "/conv/Conv"
        y = self.add(Row(name, "Conv", [x], name + "_output_0", self.conv_weights(), conv_params(3, 2)))
        return self.hswish(path, y)

    def sep(self, path, x, cin, stride=1):
        dw = path + "/dw/Conv"
        y = self.add(Row(dw, "DepthwiseConv", [x], dw + "_output_0", self.conv_weights(),
                         conv_params(3, stride, group=cin)))
        pw = path + "/pw/Conv"
        y = self.add(Row(pw, "Conv", [y], pw + "_output_0", self.conv_weights(), conv_params(1, 1)))
        return self.hswish(path, y)

    def single(self, name, type_, inputs, weights=(), params=None, floats=None):
        return self.add(Row(name, type_, inputs, name + "_output_0", weights, params, floats))


def face_layers():
    b = FaceBuilder()
    x = b.stem("/backbone/stage1/stage1.0", "images")
    x = b.sep("/backbone/stage1/stage1.1", x, 8, 2)
    x = b.sep("/backbone/stage1/stage1.2", x, 16)
    feats = {}
    for stage in (2, 3, 4):
        for j in range(3):
            x = b.sep("/backbone/stage%d/stage%d.%d" % (stage, stage, j), x, 16 if (stage, j) == (2, 0) else 32,
                      2 if j == 0 else 1)
        feats[stage] = x
    pool = {0: 2, 1: 2, 6: 2, 7: 2}
    f1 = b.sep("/backbone/fpn_conv1", feats[4], 32)
    u = b.single("/backbone/up/Resize", "Resize", [f1], floats={16: 2.0, 17: 2.0})
    c = b.single("/backbone/Concat", "Concat", [u, feats[3]])
    f2 = b.sep("/backbone/fpn_conv2", c, 64)
    u = b.single("/backbone/up_1/Resize", "Resize", [f2], floats={16: 2.0, 17: 2.0})
    c = b.single("/backbone/Concat_1", "Concat", [u, feats[2]])
    f3 = b.sep("/backbone/fpn_conv3", c, 64)
    p1 = b.sep("/backbone/pan_conv1", f3, 32)
    d = b.single("/backbone/down/MaxPool", "MaxPool", [p1], params=pool)
    c = b.single("/backbone/Concat_2", "Concat", [d, f2])
    p3 = b.sep("/backbone/pan_conv3", c, 64)
    d = b.single("/backbone/down_1/MaxPool", "MaxPool", [p3], params=pool)
    c = b.single("/backbone/Concat_3", "Concat", [d, f1])
    p5 = b.sep("/backbone/pan_conv5", c, 64)

    def pred(kind, lv, x):
        return b.single("/head/%s_preds.%d/Conv" % (kind, lv), "Conv", [x],
                        ("head.%s_preds.%d.weight" % (kind, lv), "head.%s_preds.%d.bias" % (kind, lv)),
                        conv_params(1, 1))

    reshaped = []
    for lv, feat in enumerate((p1, p3, p5)):
        st = b.sep("/head/stems.%d" % lv, feat, 32)
        c = b.sep("/head/cls_convs.%d/cls_convs.%d.0" % (lv, lv), st, 32)
        c = b.sep("/head/cls_convs.%d/cls_convs.%d.1" % (lv, lv), c, 32)
        cls = pred("cls", lv, c)
        r = b.sep("/head/reg_convs.%d/reg_convs.%d.0" % (lv, lv), st, 32)
        r = b.sep("/head/reg_convs.%d/reg_convs.%d.1" % (lv, lv), r, 32)
        reg = pred("reg", lv, r)
        obj = pred("obj", lv, r)
        lmk = pred("lmk", lv, r)
        sig = "/head/Sigmoid" + ("_%d" % (2 * lv) if lv else "")
        so = b.single(sig, "Sigmoid", [obj], params={0: ACT_SIGMOID})
        sc = b.single("/head/Sigmoid_%d" % (2 * lv + 1), "Sigmoid", [cls], params={0: ACT_SIGMOID})
        cat = b.single("/head/Concat" + ("_%d" % lv if lv else ""), "Concat", [reg, so, sc, lmk])
        reshaped.append(cat)
    outs = []
    for lv, cat in enumerate(reshaped):
        outs.append(b.single("/head/Reshape" + ("_%d" % lv if lv else ""), "Reshape", [cat],
                             params={0: 1, 1: 1, 2: -1, 3: 16}))
    b.single("/head/Concat_6", "Concat", outs, params={0: 2})
    assert b.k == 65 and len(b.rows) == 164, (b.k, len(b.rows))
    return b.rows, "images", 256, ["/head/Concat_6_output_0"]


# --- landmark network ---------------------------------------------------------

def landmark_layers():
    rows = []
    k = 0

    def name(kind):
        return "%s_%d" % (kind, len(rows))

    def blob():
        return str(445 + len(rows))

    def conv(x, kernel, stride, group=0):
        nonlocal k
        weights = (str(5 + 8 * k), str(6 + 8 * k))
        k += 1
        rows.append(Row(name("Conv"), "DepthwiseConv" if group else "Conv", [x], blob(), weights,
                        conv_params(kernel, stride, group)))
        out = rows[-1].output
        rows.append(Row(name("Relu"), "Relu", [out], blob(), params={0: ACT_RELU}))
        return rows[-1].output

    def block(x, cexp, stride, residual):
        y = conv(x, 1, 1)
        y = conv(y, 3, stride, group=cexp)
        y = conv(y, 1, 1)
        if residual:
            rows.append(Row(name("Add"), "Add", [x, y], blob()))
            y = rows[-1].output
        return y

    x = conv("input", 3, 2)
    x = conv(x, 3, 2)
    taps = []
    for blocks, cexp, cexp_res in ((2, 192, 240), (3, 240, 240), (3, 240, 240), (4, 240, 480)):
        x = block(x, cexp, 2, False)
        for _ in range(blocks):
            x = block(x, cexp_res, 1, True)
        taps.append(x)
    assert taps[1:] == ["495", "522", "556"], taps
    side = [conv("495", 3, 2), conv("522", 3, 2), conv("556", 3, 1)]
    assert len(rows) == 118 and k == 53
    pooled = []
    for row_number, (blob_name, x) in zip((118, 125, 132), zip(("563", "572", "581"), side)):
        rows.append(Row("GlobalAveragePool_%d" % row_number, "GlobalAveragePool", [x], blob_name))
        pooled.append(blob_name)
    rows.append(Row("Concat_139", "Concat", pooled, "590"))
    for row_name, out, w, b_ in (("Gemm_140", "landmark", "431", "432"), ("Gemm_141", "rvec", "435", "436"),
                                 ("Gemm_142", "593", "439", "440")):
        rows.append(Row(row_name, "Conv", ["590"], out, (w, b_), conv_params(1, 1)))
    rows.append(Row("Sigmoid_143", "Sigmoid", ["593"], "confidence", params={0: ACT_SIGMOID}))
    assert len(rows) == 126
    return rows, "input", 96, ["confidence", "landmark", "rvec"]


# --- output ---------------------------------------------------------------------

MODELS = {
    # model: (layers, namespace, build, C++ prefix, embedded symbol)
    "face_detector": (face_layers, "ZELKA_AI", 1, "faceDetector", "zelka_face_detector_weights"),
    "face_landmark": (landmark_layers, "tervisk_release_1_2_0_a", 2, "faceLandmark", "zelka_face_landmark_weights"),
}


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def name_list(names):
    return "{" + ", ".join(c_string(n) for n in names) + "}" if names else "{}"


def check_manifest(model, manifest):
    expected = tables.MODELS[model]()
    tensors = manifest["tensors"]
    if len(tensors) != len(expected):
        raise SystemExit("%s: %d tensors in the manifest, %d in tables.py" % (model, len(tensors), len(expected)))
    for t, (name, dims, dtype) in zip(tensors, expected):
        if t["name"] != name or tuple(t["dims"]) != tuple(dims) or t["dtype"] != dtype or t["layout"] != 1:
            raise SystemExit("%s: manifest row %s differs from tables.py row %s" % (model, t["name"], name))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in MODELS:
        raise SystemExit(__doc__)
    model, manifest_path, out_path = sys.argv[1:]
    make_layers, namespace, build, prefix, symbol = MODELS[model]
    with open(manifest_path) as f:
        manifest = json.load(f)
    check_manifest(model, manifest)
    layers, input_name, input_size, outputs = make_layers()
    weight_names = {t["name"] for t in manifest["tensors"]}
    for row in layers:
        for w in row.weights:
            if w not in weight_names:
                raise SystemExit("%s: layer %s names missing weight %s" % (model, row.name, w))

    out = []
    out.append("// Generated by face_models/tools/gen_model_tables.py from %s. Do not edit." %
               os.path.basename(manifest_path))
    out.append("#define ZAI_NS %s" % namespace)
    out.append("#define ZAI_BUILD %d" % build)
    out.append('#include "model_tables.h"')
    out.append('#include "embedded/face_model_weights.h"')
    out.append("")
    out.append("namespace qel::face {")
    out.append("namespace {")
    out.append("")
    out.append("using ZAI_NS::LayerDesc;")
    out.append("using ZAI_NS::WeightDesc;")
    out.append("")
    out.append("const LayerDesc kLayers[%d] = {" % len(layers))
    for row in layers:
        out.append("    {%s, %s, {%s}, %s, %s}," % (c_string(row.name), c_string(row.type),
                                                 ", ".join(str(p) for p in row.params), name_list(row.blobs),
                                                 name_list(row.weights)))
    out.append("};")
    out.append("")
    out.append("const WeightDesc kWeights[%d] = {" % len(manifest["tensors"]))
    for t in manifest["tensors"]:
        out.append("    {%s, {%s}, %d, %d, %s_begin + %d, 0}," % (c_string(t["name"]), ", ".join(str(d) for d in t["dims"]),
                                                       t["layout"], t["dtype"], symbol, t["offset"]))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("ZAI_NS::ModelRecords %sRecords() {" % prefix)
    out.append("    ZAI_NS::ModelRecords model;")
    out.append("    model.weights = kWeights;")
    out.append("    model.layers = kLayers;")
    out.append("    model.inputName = %s;" % c_string(input_name))
    out.append("    model.inputHeight = %d;" % input_size)
    out.append("    model.inputWidth = %d;" % input_size)
    out.append("    model.outputNames = %s;" % name_list(outputs))
    out.append("    return model;")
    out.append("}")
    out.append("")
    out.append("std::span<const uint8_t> %sWeightData() {" % prefix)
    out.append("    return {%s_begin, static_cast<size_t>(%s_end - %s_begin)};" % (symbol, symbol, symbol))
    out.append("}")
    out.append("")
    out.append("}  // namespace qel::face")
    text = "\n".join(out) + "\n"
    tmp = out_path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
