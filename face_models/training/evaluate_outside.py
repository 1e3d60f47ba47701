"""Figures on the outside set (outside/labels.json: photos of Debian packages
training never saw, truth checked by eye) and on the held-out packages of
the shared face-free set.

  /usr/bin/python3 evaluate_outside.py     # figures of the weights in weights/

As a module: detector_figures(detect), landmark_figures(run_landmarks),
pictures(detect, run_landmarks), markdown(fig). The images come from
`outside.py fetch` (cache/outside/, ignored).
"""
import json
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import outside  # noqa: E402

REPORT = os.path.join(HERE, "report")
NEG_ROOT = data.SHARED_NEG_DIR
HELD_OUT_NEGATIVES = sorted(data.HELD_OUT_NEGATIVE_PACKAGES)
SCORE = 0.7
SIZE_BINS = (("0-20 px", 0, 20), ("20-40 px", 20, 40), ("40-80 px", 40, 80), (">= 80 px", 80, 1e9),
             (">= 40 px", 40, 1e9), (">= 20 px", 20, 1e9))
POSES = ("frontal", "three-quarter", "profile")
LIGHTING = ("normal", "dim", "gray")


def load_truth():
    with open(outside.LABELS) as f:
        return json.load(f)


def read(entry):
    img = outside.read_image(outside.image_path(entry))
    if img is None:
        raise FileNotFoundError("%s (run outside.py fetch)" % outside.image_path(entry))
    return img


iou = data.box_iou


def letterbox_scale(w, h):
    return data.letterbox_geometry(w, h)[0]


def face_size(box, scale):
    return max(box[2] - box[0], box[3] - box[1]) * scale


# ------------------------------------------------------------------ default nets

def default_detect():
    """detect(bgr) -> [(x0, y0, x1, y1, score)] in image pixels, with the
    exported detector weights, letterboxed and decoded as evaluate.py does."""
    import evaluate
    import export
    net = export.exported_net("face_detector")

    def detect(img):
        return [(float(b[0]), float(b[1]), float(b[2]), float(b[3]), float(sc))
                for sc, b, _ in evaluate.detect(net, img, SCORE)[0]]
    return detect


def default_landmarks():
    """run_landmarks(crop 96 x 96 bgr) -> (106 confidences, 280 x 2 points in crop units)."""
    import torch
    import export
    net = export.exported_net("face_landmark")

    def run(crop):
        with torch.no_grad():
            conf, lm, _ = net(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
        return conf[0].numpy(), lm[0].numpy().reshape(280, 2)
    return run


def landmark_crop(img, box, light=None):
    """light: a random.Random; the crop is then lit by data.coloured_light
    before its I420 round trip."""
    x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
    if w <= 0 or h <= 0:
        return None, None
    crop = cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR)
    if light is not None:
        crop = data.coloured_light(crop, light)
    return data.i420_round_trip(crop), (x, y, w, h)


# ------------------------------------------------------------------ detector

def match_image(dets, faces, ignore):
    """Greedy by score at IoU 0.5. Returns per-face hit flags and per
    detection True (a face), False (false) or None (on an ignore region or a
    second box on a face: neither way)."""
    dets = sorted(dets, key=lambda d: -d[4])
    used = [False] * len(faces)
    res = []
    for d in dets:
        best, bj = 0.5, -1
        for j, f in enumerate(faces):
            if not used[j]:
                v = iou(d, f["box"])
                if v >= best:
                    best, bj = v, j
        if bj >= 0:
            used[bj] = True
            res.append(True)
        elif any(iou(d, g) >= 0.3 for g in list(ignore) + [f["box"] for f in faces]):
            res.append(None)
        else:
            res.append(False)
    return used, res


def _ratio(a, b):
    return a / b if b else None


def detector_figures(detect=None, truth=None, negatives_dir=None):
    detect = detect or default_detect()
    truth = truth or load_truth()
    faces_all = []      # (size, pose, lighting, hit)
    dets_all = []       # (size, result)
    for e in truth["images"]:
        img = read(e)
        scale = letterbox_scale(img.shape[1], img.shape[0])
        dets = [d for d in detect(img) if d[4] >= SCORE]
        hits, res = match_image(dets, e["faces"], e.get("ignore", []))
        for f, h in zip(e["faces"], hits):
            faces_all.append((face_size(f["box"], scale), f["pose"], f["lighting"], h, bool(f.get("drawn_marks"))))
        for d, r in zip(dets, res):
            dets_all.append((face_size(d, scale), r))
    fig = {"score_threshold": SCORE, "images_with_faces": len(truth["images"]), "faces": len(faces_all)}
    by = {}
    for name, lo, hi in SIZE_BINS:
        sel = [f for f in faces_all if lo <= f[0] < hi]
        ds = [d for d in dets_all if lo <= d[0] < hi and d[1] is not None]
        tp = sum(1 for d in ds if d[1])
        by[name] = {"faces": len(sel), "found": sum(f[3] for f in sel), "recall": _ratio(sum(f[3] for f in sel), len(sel)),
                    "detections": len(ds), "precision": _ratio(tp, len(ds))}
    fig["by_size"] = by
    # the tutorial grids of faces with drawn points weigh heavily in 20-40 px
    fig["by_size_without_drawn_marks"] = {}
    for name, lo, hi in SIZE_BINS:
        sel = [f for f in faces_all if lo <= f[0] < hi and not f[4]]
        fig["by_size_without_drawn_marks"][name] = {"faces": len(sel), "found": sum(f[3] for f in sel),
                                                    "recall": _ratio(sum(f[3] for f in sel), len(sel))}
    for key, vals, k in (("by_pose", POSES, 1), ("by_lighting", LIGHTING, 2)):
        fig[key] = {}
        for v in vals:
            for name, lo in (("all", 0), (">= 20 px", 20)):
                sel = [f for f in faces_all if f[k] == v and f[0] >= lo]
                fig[key].setdefault(v, {})[name] = {"faces": len(sel), "found": sum(f[3] for f in sel),
                                                    "recall": _ratio(sum(f[3] for f in sel), len(sel))}
    counted = [d for d in dets_all if d[1] is not None]
    fig["precision"] = {"detections": len(counted), "true": sum(1 for d in counted if d[1]),
                        "precision": _ratio(sum(1 for d in counted if d[1]), len(counted)),
                        "not_counted": sum(1 for d in dets_all if d[1] is None)}
    # face-free pictures: every detection is false
    ff = []
    for e in truth["face_free"]:
        ff.append(len([d for d in detect(read(e)) if d[4] >= SCORE]))
    fig["face_free_outside"] = {"images": len(ff), "false_detections": int(sum(ff)),
                                "images_with_any": int(sum(1 for n in ff if n)),
                                "per_100_images": _ratio(100.0 * sum(ff), len(ff))}
    root = negatives_dir or os.environ.get("NEGATIVES_DIR", NEG_ROOT)
    neg = {}
    tot_i = tot_d = 0
    for pkg in HELD_OUT_NEGATIVES:
        n = dsum = with_any = 0
        for p in sorted(os.listdir(os.path.join(root, pkg))) if os.path.isdir(os.path.join(root, pkg)) else []:
            if not p.lower().endswith(".jpg"):
                continue
            img = cv2.imread(os.path.join(root, pkg, p), cv2.IMREAD_COLOR)
            if img is None:
                continue
            k = len([d for d in detect(img) if d[4] >= SCORE])
            n += 1
            dsum += k
            with_any += int(k > 0)
        neg[pkg] = {"images": n, "false_detections": dsum, "images_with_any": with_any,
                    "per_100_images": _ratio(100.0 * dsum, n)}
        tot_i += n
        tot_d += dsum
    neg["all"] = {"images": tot_i, "false_detections": tot_d,
                  "images_with_any": sum(v["images_with_any"] for v in neg.values()),
                  "per_100_images": _ratio(100.0 * tot_d, tot_i)}
    fig["face_free_negatives_held_out"] = neg
    return fig


# ------------------------------------------------------------------ landmarks

def eligible_faces(truth, min_size=20):
    for e in truth["images"]:
        w, h = e["width"], e["height"]
        scale = letterbox_scale(w, h)
        for f in e["faces"]:
            # faces with drawn points or circles would read as covered
            if face_size(f["box"], scale) >= min_size and not f.get("covered") and not f.get("drawn_marks"):
                yield e, f


def landmark_figures(run_landmarks=None, truth=None):
    """Share of uncovered outside faces (20 px+ in the 256 input, no drawn
    marks) on which each covered test fires, by pose."""
    run_landmarks = run_landmarks or default_landmarks()
    truth = truth or load_truth()
    rows = []
    cache = {}
    for e, f in eligible_faces(truth):
        img = cache.get(e["path"])
        if img is None:
            img = cache[e["path"]] = read(e)
        crop, _ = landmark_crop(img, f["box"])
        if crop is None:
            continue
        out = run_landmarks(crop)
        conf = np.asarray(out[0] if isinstance(out, tuple) else out, np.float32).reshape(-1)[:106]
        rows.append((f["pose"], data.covered_flags(conf)))
    fig = {}
    for pose in ("all",) + POSES:
        sel = [r[1] for r in rows if pose == "all" or r[0] == pose]
        fig[pose] = {"faces": len(sel)}
        for t in ("covered_40", "lip_covered", "face_covered"):
            fig[pose][t] = _ratio(sum(s[t] for s in sel), len(sel))
    return fig


# each uncovered face is read under this many coloured lights, each drawn
# with a seed of its own (the same lights for every network)
COLOURED_COPIES = 3


def landmark_light_figures(run_landmarks=None, truth=None):
    """The covered tests on uncovered outside faces, of 40 px and more as
    they are, and of 20 and of 40 px and more under coloured light, by pose."""
    import random
    run_landmarks = run_landmarks or default_landmarks()
    truth = truth or load_truth()
    rows = []
    cache = {}
    for i, (e, f) in enumerate(eligible_faces(truth)):
        img = cache.get(e["path"])
        if img is None:
            img = cache[e["path"]] = read(e)
        size = face_size(f["box"], letterbox_scale(e["width"], e["height"]))
        for j in range(-1, COLOURED_COPIES):
            crop, _ = landmark_crop(img, f["box"], None if j < 0 else random.Random(1000 * i + j))
            if crop is None:
                continue
            out = run_landmarks(crop)
            conf = np.asarray(out[0] if isinstance(out, tuple) else out, np.float32).reshape(-1)[:106]
            rows.append((f["pose"], size, j >= 0, data.covered_flags(conf)))
    fig = {}
    for key, lit, min_size in (("plain >= 40 px", False, 40), ("coloured light >= 20 px", True, 20),
                               ("coloured light >= 40 px", True, 40)):
        fig[key] = {}
        for pose in ("frontal and three-quarter",) + POSES:
            sel = [r[3] for r in rows if r[2] == lit and r[1] >= min_size and
                   (r[0] == pose or (pose == "frontal and three-quarter" and r[0] != "profile"))]
            fig[key][pose] = {"faces": len(sel)}
            for t in ("covered_40", "lip_covered", "face_covered"):
                fig[key][pose][t] = _ratio(sum(s[t] for s in sel), len(sel))
    return fig


# ------------------------------------------------------------------ pictures

def _grid(tiles, cols, path, quality=75, limit=400_000):
    if not tiles:
        return
    h = max(t.shape[0] for t in tiles)
    w = tiles[0].shape[1]
    tiles = [np.vstack([t, np.zeros((h - t.shape[0], w, 3), np.uint8)]) if t.shape[0] < h else t for t in tiles]
    tiles += [np.zeros_like(tiles[0])] * ((-len(tiles)) % cols)
    im = np.vstack([np.hstack(tiles[i:i + cols]) for i in range(0, len(tiles), cols)])
    while True:
        ok, buf = cv2.imencode(".jpg", im, [cv2.IMWRITE_JPEG_QUALITY, quality])
        if len(buf) <= limit or quality <= 30:
            break
        quality -= 8
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(buf.tobytes())


def pictures(detect=None, run_landmarks=None, truth=None, n_det=16, n_lmk=12):
    detect = detect or default_detect()
    run_landmarks = run_landmarks or default_landmarks()
    truth = truth or load_truth()
    # detections (green) against the truth (blue, ignore regions grey) on the
    # photos with the most faces, then a few face-free ones with false boxes
    imgs = sorted(truth["images"], key=lambda e: (-len(e["faces"]), e["path"]))
    shown = imgs[:n_det - 4]
    extra = []
    for e in truth["face_free"]:
        if len(extra) >= 4:
            break
        img = read(e)
        if [d for d in detect(img) if d[4] >= SCORE]:
            extra.append(e)
    tiles = []
    for e in shown + extra:
        img = read(e).copy()
        dets = [d for d in detect(img) if d[4] >= SCORE]   # before anything is drawn on it
        t = max(1, round(max(img.shape[:2]) / 300))
        for g in e.get("ignore", []):
            cv2.rectangle(img, (int(g[0]), int(g[1])), (int(g[2]), int(g[3])), (160, 160, 160), t)
        for f in e.get("faces", []):
            b = f["box"]
            cv2.rectangle(img, (int(b[0]), int(b[1])), (int(b[2]), int(b[3])), (255, 0, 0), t)
        for d in dets:
            cv2.rectangle(img, (int(d[0]), int(d[1])), (int(d[2]), int(d[3])), (0, 255, 0), t)
        k = 320 / img.shape[1]
        tiles.append(cv2.resize(img, (320, max(1, int(img.shape[0] * k))), interpolation=cv2.INTER_AREA))
    tiles = [t[:320] for t in tiles]
    _grid(tiles, 4, os.path.join(REPORT, "outside_detections.jpg"))
    # the 106 + 174 points on outside faces (red: confidence below 0.8)
    faces = list(eligible_faces(truth, 40))
    step = max(1, len(faces) // n_lmk)
    tiles = []
    for e, f in faces[::step][:n_lmk]:
        img = read(e)
        crop, rect = landmark_crop(img, f["box"])
        conf, pts = run_landmarks(crop)
        x, y, w, h = rect
        p = np.asarray(pts).reshape(280, 2) * [w, h] + [x, y]
        im = face_tile(img, f["box"], p, conf, 240, 1.5)
        cv2.putText(im, f["pose"], (3, 234), cv2.FONT_HERSHEY_SIMPLEX, 0.4, (255, 255, 255), 1)
        tiles.append(im)
    _grid(tiles, 6, os.path.join(REPORT, "outside_landmarks.jpg"))


def face_tile(img, box, pts, conf, size, margin):
    """size x size picture of the face in box (margin times its longer side)
    with its points: 106-point set green, the rest orange, below 0.8 red."""
    side = max(box[2] - box[0], box[3] - box[1]) * margin
    c = ((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
    S = size / side
    M = np.array([[S, 0, size / 2 - c[0] * S], [0, S, size / 2 - c[1] * S]])
    im = cv2.warpAffine(img, M, (size, size), flags=cv2.INTER_LINEAR)
    for i, q in enumerate(pts @ M[:, :2].T + M[:, 2]):
        col = (0, 0, 255) if (i < 106 and conf[i] < 0.8) else ((0, 255, 0) if i < 106 else (0, 160, 255))
        cv2.circle(im, (int(q[0]), int(q[1])), 1, col, -1)
    return im


# ------------------------------------------------------------------ report

def _p(v):
    return "-" if v is None else "%.1f %%" % (100 * v)


def markdown(fig):
    d, L = fig.get("detector", fig), []
    if "by_size" in d:
        L.append("Detector on the outside set (%d photos, %d faces), score >= %.1f, IoU >= 0.5:" % (
            d["images_with_faces"], d["faces"], d["score_threshold"]))
        L.append("")
        L.append("| face size in the 256 input | faces | recall | detections | precision |")
        L.append("|---|---|---|---|---|")
        for b, v in d["by_size"].items():
            L.append("| %s | %d | %s | %d | %s |" % (b, v["faces"], _p(v["recall"]), v["detections"], _p(v["precision"])))
        L.append("")
        L.append("The same without the faces that carry drawn points or circles (tutorial figures):")
        L.append("")
        L.append("| face size in the 256 input | faces | recall |")
        L.append("|---|---|---|")
        for b, v in d["by_size_without_drawn_marks"].items():
            L.append("| %s | %d | %s |" % (b, v["faces"], _p(v["recall"])))
        L.append("")
        L.append("| faces | count | recall | count >= 20 px | recall >= 20 px |")
        L.append("|---|---|---|---|---|")
        for key in ("by_pose", "by_lighting"):
            for v, r in d[key].items():
                L.append("| %s | %d | %s | %d | %s |" % (v, r["all"]["faces"], _p(r["all"]["recall"]),
                                                        r[">= 20 px"]["faces"], _p(r[">= 20 px"]["recall"])))
        pr = d["precision"]
        L.append("")
        L.append("Precision over all sizes: %s (%d of %d detections; %d on ignore regions or doubled, not counted)." % (
            _p(pr["precision"]), pr["true"], pr["detections"], pr["not_counted"]))
        L.append("")
        L.append("False detections on face-free pictures (score >= %.1f):" % d["score_threshold"])
        L.append("")
        L.append("| set | images | false detections | images with any | per 100 images |")
        L.append("|---|---|---|---|---|")
        o = d["face_free_outside"]
        L.append("| outside face-free | %d | %d | %d | %.1f |" % (o["images"], o["false_detections"], o["images_with_any"],
                                                               o["per_100_images"] or 0))
        for pkg, o in d["face_free_negatives_held_out"].items():
            L.append("| negatives %s | %d | %d | %d | %s |" % (pkg, o["images"], o["false_detections"], o["images_with_any"],
                                                            "-" if o["per_100_images"] is None else "%.1f" % o["per_100_images"]))
        L.append("")
    lm = fig.get("landmarks")
    if lm:
        L.append("Covered tests on uncovered outside faces of 20 px and more (share on which a test fires):")
        L.append("")
        L.append("| pose | faces | > 40 of 106 below 0.8 | >= 7 of 84-103 below 0.8 | >= 55 of 0-83 below 0.75 |")
        L.append("|---|---|---|---|---|")
        for pose, v in lm.items():
            L.append("| %s | %d | %s | %s | %s |" % (pose, v["faces"], _p(v["covered_40"]), _p(v["lip_covered"]),
                                                    _p(v["face_covered"])))
        L.append("")
    ll = fig.get("landmarks_light")
    if ll:
        L.append("The same as they are at 40 px and more, and under coloured light (%d lights a face, "
                 "data.coloured_light), by pose:" % COLOURED_COPIES)
        L.append("")
        L.append("| faces | pose | crops | > 40 of 106 below 0.8 | >= 7 of 84-103 below 0.8 | >= 55 of 0-83 below 0.75 |")
        L.append("|---|---|---|---|---|---|")
        for key, by_pose in ll.items():
            for pose, v in by_pose.items():
                L.append("| %s | %s | %d | %s | %s | %s |" % (key, pose, v["faces"], _p(v["covered_40"]),
                                                             _p(v["lip_covered"]), _p(v["face_covered"])))
        L.append("")
    return "\n".join(L) + "\n"


def main():
    import torch
    torch.set_num_threads(int(os.environ.get("EVAL_THREADS", "2")))
    cv2.setNumThreads(2)
    det, lmk = default_detect(), default_landmarks()
    fig = {"detector": detector_figures(det), "landmarks": landmark_figures(lmk),
           "landmarks_light": landmark_light_figures(lmk)}
    pictures(det, lmk)
    print(json.dumps(fig, indent=1))
    print(markdown(fig))


if __name__ == "__main__":
    main()
