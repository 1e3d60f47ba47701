"""Runs the teachers over the face pool and caches their raw results.

For every image: BlazeFace and the ULFD detector on the whole letterboxed
image (and on 2 x 2 overlapping tiles for the crowd photos), fused with the
human boxes where they exist; then the 468-point mesh on roll-aligned crops
of every face of 40 px or more, twice (the second crop is cut from the first
mesh). Results go to cache/teacher/<shard>.pkl (ignored; recomputable).

  /usr/bin/python3 label_teachers.py [--workers 6]
  /usr/bin/python3 label_teachers.py --extra   # the photos of extra_sources.py
                                               # -> cache/teacher_extra/
"""
import argparse
import csv
import glob
import hashlib
import math
import multiprocessing as mp
import os
import pickle
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cv2  # noqa: E402
import numpy as np

import data  # noqa: E402
import pool_image  # noqa: E402

DATA = pool_image.DATA
CACHE = os.path.join(HERE, "cache", "teacher")
EXTRA_CACHE = os.path.join(HERE, "cache", "teacher_extra")
MIN_MESH_FACE = 40


def image_list():
    items = []
    for p in sorted(glob.glob(os.path.join(DATA, "lfw", "*.jpg"))):
        items.append(p)
    for p in sorted(glob.glob(os.path.join(DATA, "maskon", "*.jpg"))):
        items.append(p)
    for p in sorted(glob.glob(os.path.join(DATA, "observations", "*", "*.jpg"))):
        items.append(p)
    for p in sorted(glob.glob(os.path.join(DATA, "ulfd", "imgs", "*.jpg"))):
        items.append(p)
    return [os.path.relpath(p, DATA) for p in items]


def human_boxes():
    out = {}
    with open(os.path.join(DATA, "maskon", "boxes.csv")) as f:
        for r in csv.DictReader(f):
            out.setdefault(r["file"], []).append(
                [float(r["x1"]), float(r["y1"]), float(r["x2"]), float(r["y2"]), r["label"]])
    return out


def is_crowd(rel):
    # the extra photos are groups and small faces: tiles as for the crowds
    return "maksssksksss" in rel or rel.startswith("ulfd/") or rel.startswith(pool_image.EXTRA_PREFIX)


def letterbox(img, w, h):
    ih, iw = img.shape[:2]
    s = min(w / iw, h / ih)
    nw, nh = max(1, int(iw * s)), max(1, int(ih * s))
    px, py = (w - nw) // 2, (h - nh) // 2
    out = np.zeros((h, w, 3), np.uint8)
    out[py:py + nh, px:px + nw] = cv2.resize(img, (nw, nh), interpolation=cv2.INTER_AREA if s < 1 else cv2.INTER_LINEAR)
    return out, s, px, py


def blaze_anchors():
    a = []
    for stride, n in ((16, 2), (32, 6)):
        g = 256 // stride
        for y in range(g):
            for x in range(g):
                for _ in range(n):
                    a.append(((x + 0.5) / g, (y + 0.5) / g))
    return np.asarray(a, np.float32)


ANCH = blaze_anchors()


def decode_blaze(rows, thr=0.5):
    """rows (896,17): score logit, box (cx, cy, w, h offsets in px), 6 points."""
    sc = 1 / (1 + np.exp(-np.clip(rows[:, 0], -50, 50)))
    keep = np.where(sc > thr)[0]
    out = []
    for i in keep:
        r = rows[i]
        cx = ANCH[i, 0] * 256 + r[1]
        cy = ANCH[i, 1] * 256 + r[2]
        w, h = r[3], r[4]
        pts = np.stack([ANCH[i, 0] * 256 + r[5:17:2], ANCH[i, 1] * 256 + r[6:17:2]], 1)
        out.append((np.array([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2]), float(sc[i]), pts))
    return out


iou = data.box_iou


def nms(dets, thr=0.4):
    dets = sorted(dets, key=lambda d: -d["score"])
    kept = []
    for d in dets:
        if all(iou(d["box"], k["box"]) <= thr for k in kept):
            kept.append(d)
    return kept


def windows(img, crowd):
    h, w = img.shape[:2]
    wins = [(0, 0, w, h)]
    if crowd:
        tw, th = int(w * 0.6), int(h * 0.6)
        for y in (0, h - th):
            for x in (0, w - tw):
                wins.append((x, y, tw, th))
    return wins


def detect_all(t, img, crowd):
    """Boxes in image pixels from both detectors over all windows."""
    rgb = cv2.cvtColor(img, cv2.COLOR_BGR2RGB)
    blaze, ulfd = [], []
    for (x, y, w, h) in windows(rgb, crowd):
        sub = rgb[y:y + h, x:x + w]
        lb, s, px, py = letterbox(sub, 256, 256)
        for box, sc, pts in decode_blaze(t.blaze(lb[None])[0]):
            box = (box - [px, py, px, py]) / s + [x, y, x, y]
            pts = (pts - [px, py]) / s + [x, y]
            blaze.append({"box": box, "score": sc, "pts": pts})
        lb, s, px, py = letterbox(sub, 640, 480)
        for r in t.ulfd(lb):
            box = (r[:4] * [640, 480, 640, 480] - [px, py, px, py]) / s + [x, y, x, y]
            ulfd.append({"box": box, "score": float(r[4])})
    return nms(blaze), nms([d for d in ulfd if d["score"] > 0.5])


def crop_affine(cx, cy, side, roll, out=192):
    """2x3 affine taking the image to a square crop rotated by -roll."""
    s = out / side
    c, si = math.cos(roll), math.sin(roll)
    # image -> crop: rotate about (cx, cy) by -roll, scale, centre at out/2
    a = np.array([[c * s, si * s, 0], [-si * s, c * s, 0]], np.float64)
    a[:, 2] = [out / 2, out / 2] - a[:, :2] @ [cx, cy]
    return a


def mesh_faces(t, img, faces):
    """Two mesh passes per face; returns list of (mesh (468,3) in image px, flag)."""
    rgb = cv2.cvtColor(img, cv2.COLOR_BGR2RGB)
    if not faces:
        return []
    geo = []
    for f in faces:
        b = f["box"]
        cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
        side = 1.5 * max(b[2] - b[0], b[3] - b[1])
        geo.append((cx, cy, side, f.get("roll", 0.0)))
    res = None
    for _pass in range(2):
        crops, affs = [], []
        for (cx, cy, side, roll) in geo:
            a = crop_affine(cx, cy, side, roll)
            crops.append(cv2.warpAffine(rgb, a, (192, 192), flags=cv2.INTER_LINEAR, borderValue=(0, 0, 0)))
            affs.append(a)
        m, fl = t.mesh(np.stack(crops))
        res = []
        geo2 = []
        for k in range(len(geo)):
            ai = cv2.invertAffineTransform(affs[k])
            xy = m[k, :, :2] @ ai[:, :2].T + ai[:, 2]
            scale = math.hypot(ai[0, 0], ai[1, 0])
            z = m[k, :, 2] * scale
            mesh = np.concatenate([xy, z[:, None]], 1).astype(np.float32)
            res.append((mesh, float(fl[k])))
            # next crop: centred on the mesh, rolled by its eye line
            le, re = mesh[33, :2], mesh[263, :2]
            roll = math.atan2(re[1] - le[1], re[0] - le[0])
            lo, hi = xy.min(0), xy.max(0)
            geo2.append(((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, 1.5 * max(hi - lo), roll))
        geo = geo2
    return res


def fuse(rel, img, blaze, ulfd, humans):
    """Face list: human boxes where given, else boxes both detectors agree on
    (or a single confident one); the rest become ignore regions."""
    faces, ignore = [], []
    if humans is not None:
        for h in humans:
            faces.append({"box": np.array(h[:4], np.float64), "src": "human", "hlabel": h[4]})
    else:
        used = set()
        for u in ulfd:
            best, bi = 0, -1
            for i, b in enumerate(blaze):
                v = iou(u["box"], b["box"])
                if v > best:
                    best, bi = v, i
            if best > 0.3:
                used.add(bi)
                faces.append({"box": u["box"], "src": "both", "score": u["score"]})
            elif u["score"] > 0.9:
                faces.append({"box": u["box"], "src": "ulfd", "score": u["score"]})
            else:
                ignore.append(u["box"])
        for i, b in enumerate(blaze):
            if i in used:
                continue
            if b["score"] > 0.85 and all(iou(b["box"], f["box"]) < 0.3 for f in faces):
                faces.append({"box": b["box"], "src": "blaze", "score": b["score"]})
            else:
                ignore.append(b["box"])
    if humans is not None:
        for d in ulfd + blaze:
            if all(iou(d["box"], f["box"]) < 0.3 for f in faces):
                ignore.append(d["box"])
    # roll from the BlazeFace eyes when one matches
    for f in faces:
        best, bb = 0, None
        for b in blaze:
            v = iou(f["box"], b["box"])
            if v > best:
                best, bb = v, b
        f["roll"] = 0.0
        if bb is not None and best > 0.3:
            p = bb["pts"]
            # points 0 and 1 are the two eyes (image right, image left)
            f["roll"] = math.atan2(p[0][1] - p[1][1], p[0][0] - p[1][0])
            if abs(f["roll"]) > math.pi / 2:
                f["roll"] = math.atan2(p[1][1] - p[0][1], p[1][0] - p[0][0])
            f["blaze_pts"] = p
    return faces, ignore


def work(args):
    shard, rels, cache = args
    out_path = os.path.join(cache, "%03d.pkl" % shard)
    if os.path.exists(out_path):
        return out_path
    from teacher import Teacher
    t = Teacher()
    humans_all = human_boxes()
    recs = []
    for rel in rels:
        img = pool_image.read(rel)
        if img is None:
            continue
        blaze, ulfd = detect_all(t, img, is_crowd(rel))
        faces, ignore = fuse(rel, img, blaze, ulfd, humans_all.get(rel))
        big = [f for f in faces if min(f["box"][2] - f["box"][0], f["box"][3] - f["box"][1]) >= MIN_MESH_FACE * 0.8]
        for f, (mesh, flag) in zip(big, mesh_faces(t, img, big)):
            f["mesh"] = mesh
            f["flag"] = flag
        recs.append({"file": rel, "size": img.shape[:2], "faces": faces, "ignore": ignore,
                     "blaze": [(d["box"], d["score"]) for d in blaze],
                     "ulfd": [(d["box"], d["score"]) for d in ulfd]})
    t.close()
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        pickle.dump(recs, f)
    os.replace(tmp, out_path)
    return out_path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--workers", type=int, default=6)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--extra", action="store_true", help="label the photos of extra_sources.py")
    a = ap.parse_args()
    cache = EXTRA_CACHE if a.extra else CACHE
    os.makedirs(cache, exist_ok=True)
    if a.extra:
        import extra_sources
        rels = extra_sources.face_photos()
    else:
        rels = image_list()
    if a.limit:
        rels = rels[::max(1, len(rels) // a.limit)][:a.limit]
    n = min(64, len(rels)) if a.extra else 64
    shards = [(i, rels[i::n], cache) for i in range(n)] if not a.limit else [(900, rels, cache)]
    with mp.Pool(a.workers) as pool:
        for i, p in enumerate(pool.imap_unordered(work, shards)):
            print("done", i + 1, "/", len(shards), p, flush=True)


if __name__ == "__main__":
    main()
