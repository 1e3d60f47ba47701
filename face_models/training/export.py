"""Exports trained weights in the runtime's table form.

  /usr/bin/python3 export.py [--source runs|checkpoints]

For each model: weights/<model>.bin holds every tensor of the weight table
in table order, each starting on a 128-byte boundary (zero padding between),
16-bit floats stored (out, in, kernel H, kernel W), little-endian;
weights/<model>.json is the manifest (name, dims as (out, kernel H,
kernel W, in), dtype, layout, offset, bytes). BatchNorm is folded into the
convolution before rounding to half precision. The EMA weights are exported.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import models  # noqa: E402
import tables  # noqa: E402

OUT = os.path.join(HERE, "weights")
# rows no layer reads; kept so the tables stay complete
UNUSED_VALUES = {
    "/backbone/up/Constant_output_0": [1.0, 1.0, 2.0, 2.0],   # resize scales N, C, H, W
    "_v_385": [1, -1, 16],
    "595": [0], "596": [0], "597": [0],
}


def folded(m):
    """(weight (out, in, kh, kw), bias (out,)) of a Conv2d or a ConvBN-like module."""
    conv = m.conv if hasattr(m, "conv") else m
    w = conv.weight.detach().double()
    b = conv.bias.detach().double() if conv.bias is not None else torch.zeros(w.shape[0], dtype=torch.float64)
    if hasattr(m, "bn"):
        bn = m.bn
        k = bn.weight.detach().double() / torch.sqrt(bn.running_var.double() + bn.eps)
        w = w * k[:, None, None, None]
        b = (b - bn.running_mean.double()) * k + bn.bias.detach().double()
    return w, b


def load_net(name, source):
    net = models.FaceNet() if name == "face_detector" else models.LandmarkNet()
    path = os.path.join(HERE, "runs", name, "last.pt") if source == "runs" else \
        os.path.join(HERE, "checkpoints", name + ".pt")
    st = torch.load(path, map_location="cpu")
    net.load_state_dict(st["ema"])
    return net.eval(), st.get("iter", 0)


def export(name, net, iteration):
    rows = tables.MODELS[name]()
    values = {}
    for wn, bn_, m in net.weight_layers():
        w, b = folded(m)
        values[wn] = w.numpy()
        values[bn_] = b.numpy()
    offs, total = tables.layout(rows)
    blob = bytearray(total)
    manifest = []
    for (rname, dims, dt), off in zip(rows, offs):
        if dt == 1:
            v = np.asarray(values[rname] if rname in values else UNUSED_VALUES[rname], np.float64)
            raw = v.astype("<f2").tobytes()
        else:
            raw = np.asarray(UNUSED_VALUES[rname], "<i4").tobytes()
        assert len(raw) == tables.count(dims) * tables.DTYPE_SIZE[dt], rname
        blob[off:off + len(raw)] = raw
        manifest.append({"name": rname, "dims": list(dims), "dtype": dt, "dtype_name": tables.DTYPE_NAME[dt],
                         "layout": 1, "offset": off, "bytes": len(raw)})
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name + ".bin"), "wb") as f:
        f.write(bytes(blob))
    doc = {"model": name, "alignment": tables.ALIGN, "total_bytes": total,
           "values": sum(tables.count(d) for _, d, _ in rows),
           "storage_order": "out, in, kernel H, kernel W",
           "sha256": hashlib.sha256(bytes(blob)).hexdigest(),
           "training_iterations": iteration, "tensors": manifest}
    with open(os.path.join(OUT, name + ".json"), "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")
    print(name, "tensors", len(manifest), "bytes", total)


def read_exported(name):
    """{name: np.ndarray} from the exported files, half widened to float32."""
    with open(os.path.join(OUT, name + ".json")) as f:
        man = json.load(f)
    with open(os.path.join(OUT, name + ".bin"), "rb") as f:
        blob = f.read()
    out = {}
    for t in man["tensors"]:
        raw = blob[t["offset"]:t["offset"] + t["bytes"]]
        if t["dtype"] == 1:
            out[t["name"]] = np.frombuffer(raw, "<f2").astype(np.float32)
        else:
            out[t["name"]] = np.frombuffer(raw, "<i4")
    return out, man


def fold_into(net):
    """A copy of net with every BatchNorm folded into its convolution (no rounding)."""
    import copy
    net = copy.deepcopy(net).eval()
    for _, _, m in net.weight_layers():
        w, b = folded(m)
        conv = m.conv if hasattr(m, "conv") else m
        conv.weight.data = w.float()
        conv.bias = torch.nn.Parameter(b.float())
        if hasattr(m, "bn"):
            m.bn = torch.nn.Identity()
    return net


def exported_net(name):
    """A torch net that computes with the exported (half) weights, in float32:
    BatchNorm layers become identity, convolutions get the folded bias."""
    vals, man = read_exported(name)
    dims = {t["name"]: t["dims"] for t in man["tensors"]}
    net = models.FaceNet() if name == "face_detector" else models.LandmarkNet()
    for wn, bn_, m in net.weight_layers():
        conv = m.conv if hasattr(m, "conv") else m
        o, kh, kw, i = dims[wn]
        w = torch.from_numpy(vals[wn].reshape(o, conv.weight.shape[1], kh, kw).copy())
        conv.weight.data = w
        conv.bias = torch.nn.Parameter(torch.from_numpy(vals[bn_].copy()))
        if hasattr(m, "bn"):
            m.bn = torch.nn.Identity()
    return net.eval()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", default="runs", choices=["runs", "checkpoints"])
    ap.add_argument("--models", default="face_detector,face_landmark")
    a = ap.parse_args()
    for name in a.models.split(","):
        net, it = load_net(name, a.source)
        export(name, net, it)
        # the folded half-precision net must match the trained one closely
        ref = exported_net(name)
        x = torch.rand(2, 3, *((256, 256) if name == "face_detector" else (96, 96)))
        with torch.no_grad():
            y0, y1 = net(x), ref(x)
        y0 = y0 if isinstance(y0, tuple) else (y0,)
        y1 = y1 if isinstance(y1, tuple) else (y1,)
        print(name, "max |trained - exported| per output:",
              ["%.4f" % float((u - v).abs().max()) for u, v in zip(y0, y1)])


if __name__ == "__main__":
    main()
