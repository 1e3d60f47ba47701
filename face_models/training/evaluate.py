"""Evaluates the exported (half-precision) weights on the held-out split and
writes report/evaluation.json, report/evaluation.md, the pictures and the
reference vectors.

  /usr/bin/python3 evaluate.py [--no-teacher] [--no-pictures]

Detector: held-out crowd photos with human boxes, each letterboxed as the
face detector does (I420 path), decoded with score threshold 0.7 and NMS
0.35 (+1 pixel rule). Truth boxes are the human boxes in the box convention
of the model (the bounding box of the 106 points). BlazeFace, the teacher,
runs on the same 256 x 256 inputs with the same threshold and suppression;
its boxes are mapped to the same convention by a fit on training photos.
Landmarks: held-out faces cropped by the landmark detector's rule from the
box of their teacher points.
"""
import argparse
import hashlib
import json
import math
import os
import random
import sys

import cv2
import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import evaluate_outside  # noqa: E402
import export  # noqa: E402
import layout  # noqa: E402
import make_labels  # noqa: E402

REPORT = os.path.join(HERE, "report")
REF = os.path.join(HERE, "reference")
SIZE_BINS = [(0, 20), (20, 40), (40, 80), (80, 1e9)]


def f32(v):
    return np.float32(v)


def decode(rows, scale, px, py, thr=0.7, nms=0.35):
    """The face detector's decode and greedy suppression, in float32."""
    A = data.ANCHORS
    score = rows[:, 5] * rows[:, 4]
    keep = np.where(score >= f32(thr))[0]
    cands = []
    s_ = f32(scale)
    for i in keep:
        r = rows[i]
        ax, ay, s = A[i]
        cx = (r[0] + ax) * s
        cy = (r[1] + ay) * s
        w = np.exp(r[2]) * s
        h = np.exp(r[3]) * s
        box = np.array([(cx - f32(0.5) * w - px) / s_, (cy - f32(0.5) * h - py) / s_,
                        (cx + f32(0.5) * w - px) / s_, (cy + f32(0.5) * h - py) / s_], np.float32)
        pts = np.array([[((ax + r[6 + 2 * k]) * s - px) / s_, ((ay + r[7 + 2 * k]) * s - py) / s_]
                        for k in range(5)], np.float32)
        cands.append((float(score[i]), box, pts))
    cands.sort(key=lambda c: -c[0])
    marked = [False] * len(cands)
    out = []
    for i, (sc, b, p) in enumerate(cands):
        if marked[i]:
            continue
        marked[i] = True
        ai = (b[2] - b[0] + 1) * (b[3] - b[1] + 1)
        for j in range(i + 1, len(cands)):
            if marked[j]:
                continue
            c = cands[j][1]
            iw = min(b[2], c[2]) - max(b[0], c[0]) + 1
            ih = min(b[3], c[3]) - max(b[1], c[1]) + 1
            if iw > 0 and ih > 0:
                aj = (c[2] - c[0] + 1) * (c[3] - c[1] + 1)
                if iw * ih / (aj + ai - iw * ih) > nms:
                    marked[j] = True
        out.append((sc, b, p))
    return out


iou = data.box_iou


def detect(net, img, thr=0.7):
    """The detector on a BGR photo letterboxed as the runtime does: its
    decoded detections in photo pixels, and the letterbox scale."""
    canvas, scale, px, py = data.letterbox_frame(img)
    with torch.no_grad():
        rows = net(torch.from_numpy(canvas).permute(2, 0, 1)[None].float() / 255.0)[0].numpy()
    return decode(rows.astype(np.float32), scale, px, py, thr=thr), scale


def match(dets, gts, ign, scale, alt=None):
    """Greedy matching at IoU 0.5 (with alt, against either box of a face).
    Returns per-gt hit flags and per-detection (true positive, size in the
    256 input)."""
    used = [False] * len(gts)
    det_res = []
    for sc, b, _ in dets:
        best, bj = 0.5, -1
        for j, g in enumerate(gts):
            if not used[j]:
                v = iou(b, g) if alt is None else max(iou(b, g), iou(b, alt[j]))
                if v >= best:
                    best, bj = v, j
        size = max(b[2] - b[0], b[3] - b[1]) * scale
        if bj >= 0:
            used[bj] = True
            det_res.append((True, size))
        elif any(iou(b, g) >= 0.3 for g in list(gts) + list(ign)):
            det_res.append((None, size))   # a duplicate or an unlabelled face: not counted
        else:
            det_res.append((False, size))
    return used, det_res


def bin_of(size):
    for k, (lo, hi) in enumerate(SIZE_BINS):
        if lo <= size < hi:
            return k
    return len(SIZE_BINS) - 1


def summarize(records):
    """records: list of (gt sizes, gt hits, det results)."""
    out = {}
    for k, (lo, hi) in enumerate(SIZE_BINS + [(40, 1e9)]):
        name = ("%d-%d px" % (lo, hi)) if hi < 1e9 else (">= %d px" % lo)
        n = hit = tp = fp = 0
        for sizes, hits, dres in records:
            for s, h in zip(sizes, hits):
                if lo <= s < hi:
                    n += 1
                    hit += int(h)
            for t, s in dres:
                if lo <= s < hi and t is not None:
                    tp += int(t)
                    fp += int(not t)
        out[name] = {"faces": n, "recall": hit / n if n else None,
                     "detections": tp + fp, "precision": tp / (tp + fp) if tp + fp else None}
    return out


def blaze_rows_to_dets(t, canvas, thr=0.7):
    import label_teachers as lt
    rows = t.blaze(cv2.cvtColor(canvas, cv2.COLOR_BGR2RGB)[None])[0]
    dets = []
    for box, sc, pts in lt.decode_blaze(rows, thr):
        dets.append({"box": box, "score": sc, "pts": pts})
    return dets


def nms_plus1(dets, thr=0.35):
    dets = sorted(dets, key=lambda d: -d[0])
    out = []
    for d in dets:
        b = d[1]
        ok = True
        for o in out:
            c = o[1]
            iw = min(b[2], c[2]) - max(b[0], c[0]) + 1
            ih = min(b[3], c[3]) - max(b[1], c[1]) + 1
            if iw > 0 and ih > 0:
                ai = (b[2] - b[0] + 1) * (b[3] - b[1] + 1)
                aj = (c[2] - c[0] + 1) * (c[3] - c[1] + 1)
                if iw * ih / (ai + aj - iw * ih) > thr:
                    ok = False
                    break
        if ok:
            out.append(d)
    return out


def eval_detector(lab, store, use_teacher, crowd_only=True):
    net = export.exported_net("face_detector")
    files = lab["files"]
    human_imgs = set(int(lab["det_img"][fi]) for fi in range(len(lab["det_img"])) if lab["det_src"][fi] == 0)
    crowd_test = [i for i in range(len(files)) if lab["split"][i] == 1 and
                  ("maksssksksss" in files[i] if crowd_only else i in human_imgs)]
    crowd_train = [i for i in range(len(files)) if lab["split"][i] == 0 and "maksssksksss" in files[i]][:150]
    gts, raws = {}, {}
    for fi, ii in enumerate(lab["det_img"]):
        if lab["det_src"][fi] == 0:   # human boxes only
            gts.setdefault(int(ii), []).append(lab["det_box"][fi])
            raws.setdefault(int(ii), []).append(lab["det_raw"][fi])
    ign = {}
    for gi, ii in enumerate(lab["ign_img"]):
        ign.setdefault(int(ii), []).append(lab["ign_box"][gi])
    teacher = None
    if use_teacher:
        from teacher import Teacher
        teacher = Teacher(ulfd=False)
        # map BlazeFace boxes to the model's box convention on training photos
        rel = []
        for ii in crowd_train:
            img = data.decode(store["img"][ii])
            canvas, scale, px, py = data.letterbox_frame(img)
            for d in blaze_rows_to_dets(teacher, canvas, 0.5):
                b = (d["box"] - [px, py, px, py]) / scale
                for g in gts.get(ii, []):
                    if iou(b, g) > 0.4:
                        w, h = b[2] - b[0], b[3] - b[1]
                        rel.append((g - b) / [w, h, w, h])
        blaze_map = np.median(np.asarray(rel), 0) if rel else np.zeros(4)
    ours, theirs, shown, ours_l, theirs_l = [], [], [], [], []
    for ii in crowd_test:
        img = data.decode(store["img"][ii])
        dets, scale = detect(net, img)
        g = gts.get(ii, [])
        sizes = [max(b[2] - b[0], b[3] - b[1]) * scale for b in g]
        hits, dres = match(dets, g, ign.get(ii, []), scale)
        ours.append((sizes, hits, dres))
        hits, dres = match(dets, g, ign.get(ii, []), scale, raws.get(ii, []))
        ours_l.append((sizes, hits, dres))
        shown.append((ii, dets))
        if teacher is not None:
            bd = []
            canvas, _, px, py = data.letterbox_frame(img)
            for d in blaze_rows_to_dets(teacher, canvas, 0.7):
                b = (d["box"] - [px, py, px, py]) / scale
                w, h = b[2] - b[0], b[3] - b[1]
                bd.append((d["score"], b + blaze_map * [w, h, w, h], None))
            bd = nms_plus1(bd)
            hits, dres = match(bd, g, ign.get(ii, []), scale)
            theirs.append((sizes, hits, dres))
            hits, dres = match(bd, g, ign.get(ii, []), scale, raws.get(ii, []))
            theirs_l.append((sizes, hits, dres))
    if teacher is not None:
        teacher.close()
    res = {"images": len(crowd_test), "ours": summarize(ours), "ours_either_box": summarize(ours_l)}
    if theirs:
        res["blazeface_teacher"] = summarize(theirs)
        res["blazeface_teacher_either_box"] = summarize(theirs_l)
    return res, shown


def iod(p):
    return float(np.linalg.norm(p[66] - p[79]))


def is_frontal(pts):
    """Frontal by the 2-D teacher points alone, so the test does not lean on
    the rotation labels: the nose tip within 5 % of the eye distance of the
    eye midpoint across, and the eye line within 5 degrees of level."""
    a, b = pts[104], pts[105]
    d = np.linalg.norm(b - a)
    roll = math.degrees(math.atan2(b[1] - a[1], b[0] - a[0]))
    return d > 0 and abs(pts[54][0] - (a[0] + b[0]) / 2) < 0.05 * d and abs(roll) < 5


def eval_landmarks(lab, store):
    net = export.exported_net("face_landmark")
    s = data.LandmarkSampler(lab, store, 1, augment=False)
    s.rng.seed(5)
    kinds = list(lab["mask_kinds"])
    res_nme = {r: [] for r in layout.REGIONS}
    res_nme["all 106"] = []
    res_nme["all 280"] = []
    ang_err = []
    frontal = []   # (network, label) angles of faces frontal by their 2-D points
    cov = {"unmasked": [], "unmasked_coloured_light": [], "mouth_and_chin_masked": []}
    lit_nme = []   # 106-point NME of the unmasked faces under coloured light
    shown = []
    wild = 0   # faces with a point far outside the crop: an unstable network
    for k in s.idx:
        ii, pts, covd, rvec = s.face(k)
        kind = kinds[lab["lmk_kind"][k]]
        img = data.decode(store["img"][ii])
        box = np.r_[pts[:106].min(0), pts[:106].max(0)]
        x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
        if w <= 0 or h <= 0:
            continue
        crop = data.i420_round_trip(cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR))
        with torch.no_grad():
            conf, lm, rv = net(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
        conf, lm, rv = conf[0].numpy(), lm[0].numpy(), rv[0].numpy()
        wild += int(((lm < -0.5) | (lm > 1.5)).any())
        pred = lm.reshape(280, 2) * [w, h] + [x, y]
        flags = data.covered_flags(conf)
        if kind == "none":
            cov["unmasked"].append(flags)
            raw = cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR)
            for j in range(evaluate_outside.COLOURED_COPIES):
                lit = data.i420_round_trip(data.coloured_light(raw, random.Random(1000 * int(k) + j)))
                with torch.no_grad():
                    c2, l2, _ = net(torch.from_numpy(lit).permute(2, 0, 1)[None].float() / 255.0)
                cov["unmasked_coloured_light"].append(data.covered_flags(c2[0].numpy()))
                p2 = l2[0].numpy().reshape(280, 2) * [w, h] + [x, y]
                lit_nme.append(float((np.linalg.norm(p2[:106] - pts[:106], axis=1) / max(iod(pts), 1e-6)).mean()))
            e = np.linalg.norm(pred - pts, axis=1) / max(iod(pts), 1e-6)
            for r, idx in layout.REGIONS.items():
                res_nme[r].append(float(e[idx].mean()))
            res_nme["all 106"].append(float(e[:106].mean()))
            res_nme["all 280"].append(float(e.mean()))
            ta = make_labels.pose_angles(rvec)
            pa = make_labels.pose_angles(rv)
            ang_err.append(np.abs((pa - ta + 180) % 360 - 180))
            if is_frontal(pts):
                frontal.append((pa, ta))
        elif kind in ("mouth_chin", "nose_mouth_chin"):
            cov["mouth_and_chin_masked"].append(flags)
        if len(shown) < 400:
            shown.append((ii, pred, conf, kind, lab["files"][ii]))
    out = {"faces_unmasked": len(res_nme["all 106"]), "faces_evaluated": len(s.idx), "faces_with_wild_points": wild,
           "median_nme_106": float(np.median(res_nme["all 106"])) if res_nme["all 106"] else None,
           "nme_by_inter_ocular": {r: float(np.mean(v)) if v else None for r, v in res_nme.items()},
           "nme_106_coloured_light": float(np.mean(lit_nme)) if lit_nme else None}
    ang = np.asarray(ang_err)
    out["head_angle_error_deg"] = {
        "mean_abs": [float(v) for v in ang.mean(0)] if len(ang) else None,
        "within_5_deg_all_three": float(np.mean(ang.max(1) <= 5)) if len(ang) else None,
        "within_5_deg_each": [float(v) for v in (ang <= 5).mean(0)] if len(ang) else None}
    fr = np.asarray(frontal).reshape(-1, 2, 3)
    out["frontal_mean_angles_deg"] = {
        "faces": len(fr),
        "network": [float(v) for v in fr[:, 0].mean(0)] if len(fr) else None,
        "labels": [float(v) for v in fr[:, 1].mean(0)] if len(fr) else None}
    out["covered_tests"] = {}
    for g, fl in cov.items():
        out["covered_tests"][g] = {"faces": len(fl)}
        for t in ("covered_40", "lip_covered", "face_covered"):
            out["covered_tests"][g][t] = float(np.mean([f[t] for f in fl])) if fl else None
    return out, shown


def run_landmark_crop(net, img, box):
    """The landmark network on the crop the runtime cuts for box: (confidences,
    280 points in frame pixels), or None when the crop is empty."""
    x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
    if w <= 0 or h <= 0:
        return None
    crop = data.i420_round_trip(cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR))
    with torch.no_grad():
        conf, lm, _ = net(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
    return conf[0].numpy(), lm[0].numpy().reshape(280, 2) * [w, h] + [x, y]


def fit_misalignment(pred, truth):
    """How far a fit is off as a whole: the rotation (degrees) and the shift
    (share of the face box) of the similarity that maps the true 106 points
    onto the fitted ones."""
    a, b = truth[:106].astype(np.float64), pred[:106].astype(np.float64)
    ca, cb = a.mean(0), b.mean(0)
    u, v = a - ca, b - cb
    ang = math.degrees(math.atan2((u[:, 0] * v[:, 1] - u[:, 1] * v[:, 0]).sum(), (u * v).sum()))
    side = max(np.ptp(a[:, 0]), np.ptp(a[:, 1]), 1e-6)
    return abs(ang), float(np.linalg.norm(cb - ca) / side)


# Misaligned crops as a tracker that lost its face cuts them: the frame turned
# about the face (the crop still from the turned face's box) or the crop box
# shifted off the face by a share of its size.
MISFIT_ROTATIONS = (20, 35, 50, 70, 100, 135, 180)
MISFIT_SHIFTS = (0.15, 0.3, 0.45, 0.6)
MISFIT_DEGREES = 15.0
MISFIT_SHIFT = 0.15


def eval_misfits(lab, store, max_faces=300):
    """Do the confidences tell a failed fit? Held-out unmasked faces cut from
    misaligned crops; a fit counts as a misfit when it is turned by 15 degrees
    or more or shifted by 15 % of the face box or more against the true
    points. Also crops of face-free photos of the held-out packages."""
    net = export.exported_net("face_landmark")
    s = data.LandmarkSampler(lab, store, 1, augment=False)
    rng = np.random.default_rng(11)
    kinds = list(lab["mask_kinds"])
    faces = [k for k in s.idx if kinds[lab["lmk_kind"][k]] == "none"]
    faces = [faces[i] for i in sorted(rng.choice(len(faces), min(max_faces, len(faces)), replace=False))]
    rows = {}   # perturbation -> list of (misfit, good, fires)

    def add(key, out, truth):
        conf, pred = out
        rot, shift = fit_misalignment(pred, truth)
        nme = float((np.linalg.norm(pred[:106] - truth[:106], axis=1) / max(iod(truth), 1e-6)).mean())
        rows.setdefault(key, []).append((rot >= MISFIT_DEGREES or shift >= MISFIT_SHIFT, nme < 0.08,
                                         data.covered_flags(conf)["covered_40"]))

    for k in faces:
        ii, pts, _, _ = s.face(k)
        img = data.decode(store["img"][ii])
        box = np.r_[pts[:106].min(0), pts[:106].max(0)]
        c = (box[:2] + box[2:]) / 2
        side = box[2:] - box[:2]
        out = run_landmark_crop(net, img, box)
        if out is not None:
            add("aligned", out, pts)
        for deg in MISFIT_ROTATIONS:
            sgn = rng.choice((-1, 1))
            M = cv2.getRotationMatrix2D((float(c[0]), float(c[1])), float(sgn * deg), 1.0)
            turned = cv2.warpAffine(img, M, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR)
            q = pts @ M[:, :2].T + M[:, 2]
            out = run_landmark_crop(net, turned, np.r_[q[:106].min(0), q[:106].max(0)])
            if out is not None:
                add("turned %d deg" % deg, out, q)
        for sh in MISFIT_SHIFTS:
            a = rng.uniform(0, 2 * math.pi)
            d = np.array([math.cos(a), math.sin(a)]) * sh * side
            out = run_landmark_crop(net, img, np.r_[box[:2] + d, box[2:] + d])
            if out is not None:
                add("shifted %d %%" % round(100 * sh), out, pts)
    res = {"faces": len(faces), "by_perturbation": {}}
    every = []
    for key, r in rows.items():
        r = np.asarray(r, bool).reshape(-1, 3)
        every.append(r)
        mis = r[:, 0]
        res["by_perturbation"][key] = {
            "crops": int(len(r)), "misfits": int(mis.sum()),
            "fires_on_misfits": float(r[mis, 2].mean()) if mis.any() else None,
            "fires_on_good_fits": float(r[r[:, 1] & ~mis, 2].mean()) if (r[:, 1] & ~mis).any() else None,
            "fires": float(r[:, 2].mean())}
    allr = np.concatenate(every)
    mis = allr[:, 0]
    res["misfits"] = int(mis.sum())
    res["fires_on_misfits"] = float(allr[mis, 2].mean()) if mis.any() else None
    good = allr[:, 1] & ~mis
    res["fires_on_good_fits"] = float(allr[good, 2].mean()) if good.any() else None
    # crops of face-free photos: a tracker whose face has gone
    negs = data.shared_negative_paths(held_out=True)
    fires = []
    for p in [negs[i] for i in sorted(rng.choice(len(negs), min(300, len(negs)), replace=False))]:
        img = cv2.imread(p)
        h, w = img.shape[:2]
        sd = int(min(h, w) * rng.uniform(0.25, 0.9))
        x0, y0 = int(rng.integers(0, w - sd + 1)), int(rng.integers(0, h - sd + 1))
        out = run_landmark_crop(net, img, np.array([x0, y0, x0 + sd / 1.35, y0 + sd / 1.35], np.float32))
        if out is not None:
            fires.append(data.covered_flags(out[0])["covered_40"])
    res["face_free_crops"] = {"crops": len(fires), "fires": float(np.mean(fires)) if fires else None}
    return res


def reference_photos(lab, n_square=4):
    """Held-out photos for the test vectors, each with its reason: square
    LFW and crowd photos first (no letterbox padding), then a wide photo
    (bars above and below), a tall one (bars left and right) and the crowd
    photo with the most faces."""
    files, sizes = lab["files"], lab["sizes"]
    faces, with_points = {}, set()
    for fi, ii in enumerate(lab["det_img"]):
        faces.setdefault(int(ii), []).append(lab["det_box"][fi])
    for fi in lab["lmk_face"]:
        with_points.add(int(lab["det_img"][fi]))
    held = [i for i in range(len(files)) if lab["split"][i] == 1 and i in faces]
    held.sort(key=lambda i: hashlib.md5(files[i].encode()).hexdigest())
    square = [i for i in held if "maksssksksss" in files[i] or files[i].startswith("lfw/")][:n_square]
    aspect = {i: sizes[i][1] / sizes[i][0] for i in held}
    crowd = [i for i in held if "maksssksksss" in files[i]]
    picks = [(i, "square") for i in square]
    wide = [i for i in held if aspect[i] >= 1.3 and i in with_points and i not in square]
    tall = [i for i in held if aspect[i] <= 1 / 1.3 and i in with_points]
    picks.append((wide[0], "wide"))
    picks.append((tall[0], "tall"))
    crowd = [i for i in crowd if i not in square]
    picks.append((max(crowd, key=lambda i: len(faces[i])), "crowd"))
    return picks, faces


def write_reference(lab, store):
    """Small test vectors from held-out photos, computed with the exported
    half weights widened to float, with the detections the runtime's decode
    and suppression should find in frame coordinates."""
    os.makedirs(REF, exist_ok=True)
    det = export.exported_net("face_detector")
    lmk = export.exported_net("face_landmark")
    files = lab["files"]
    picks, faces = reference_photos(lab)
    cases = []
    for c, (ii, kind) in enumerate(picks):
        img = data.decode(store["img"][ii])
        canvas, scale, px, py = data.letterbox_frame(img)
        with torch.no_grad():
            rows = det(torch.from_numpy(canvas).permute(2, 0, 1)[None].float() / 255.0)[0].numpy().astype("<f4")
        box = max(faces[ii], key=lambda b: (b[2] - b[0]) * (b[3] - b[1]))
        x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
        crop = data.i420_round_trip(cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR))
        with torch.no_grad():
            conf, lm, rv = lmk(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
        vec = []
        for nm, arr, dt, shape in (("detector_input", canvas, "u8", [256, 256, 3]),
                                   ("detector_output", rows, "f32", [1344, 16]),
                                   ("landmark_input", crop, "u8", [96, 96, 3]),
                                   ("landmark_confidence", conf[0].numpy(), "f32", [106]),
                                   ("landmark_landmark", lm[0].numpy(), "f32", [560]),
                                   ("landmark_rvec", rv[0].numpy(), "f32", [3])):
            fn = "case%d_%s.%s" % (c, nm, dt)
            a = np.ascontiguousarray(arr, np.uint8 if dt == "u8" else "<f4")
            with open(os.path.join(REF, fn), "wb") as f:
                f.write(a.tobytes())
            vec.append({"name": nm, "file": fn, "dtype": dt, "shape": shape})
        found = [{"score": float(sc), "box": [float(v) for v in b], "points": [float(v) for v in p.ravel()]}
                 for sc, b, p in decode(rows, scale, px, py)]
        cases.append({"photo": str(files[ii]), "kind": kind,
                      "frame_size": [int(img.shape[1]), int(img.shape[0])],
                      "letterbox": {"scale": scale, "padX": px, "padY": py},
                      "detections": found,
                      "landmark_box": [float(v) for v in box], "crop_rect": [x, y, w, h], "vectors": vec})
    idx = {"note": "inputs are B, G, R bytes (the networks read byte / 255); outputs are what the "
                   "exported half-precision weights, widened to float32, compute in float32 "
                   "(detector rows after its sigmoids; landmark confidence after its sigmoid); "
                   "detections: the rows decoded with the case's letterbox (score >= 0.7, "
                   "suppression at IoU 0.35), in frame pixels",
           "cases": cases}
    with open(os.path.join(REF, "index.json"), "w") as f:
        json.dump(idx, f, indent=1)
        f.write("\n")
    return len(cases)


def pictures(lab, store, det_shown, lmk_shown):
    os.makedirs(REPORT, exist_ok=True)
    # detections on a few held-out crowd photos
    tiles = []
    for ii, dets in sorted(det_shown, key=lambda d: -len(d[1]))[:4]:
        if dets:
            img = data.decode(store["img"][ii]).copy()
            for sc, b, p in dets:
                cv2.rectangle(img, (int(b[0]), int(b[1])), (int(b[2]), int(b[3])), (0, 255, 0), 1)
                for q in p:
                    cv2.circle(img, (int(q[0]), int(q[1])), 1, (0, 0, 255), -1)
            tiles.append(cv2.resize(img, (400, int(400 * img.shape[0] / img.shape[1]))))
    if tiles:
        h = min(t.shape[0] for t in tiles)
        tiles = [t[:h] for t in tiles] + [np.zeros((h, 400, 3), np.uint8)] * ((-len(tiles)) % 2)
        rows = [np.hstack(tiles[i:i + 2]) for i in range(0, len(tiles), 2)]
        cv2.imwrite(os.path.join(REPORT, "detections.jpg"), np.vstack(rows), [cv2.IMWRITE_JPEG_QUALITY, 80])
    # the 280 points on held-out faces (green 106, orange 174, red low confidence)
    tiles = []
    want = ["none", "none", "none", "mouth_chin", "nose_mouth_chin"]
    for kind in want:
        for ii, pred, conf, k, f in lmk_shown:
            if k == kind and not any(t[0] == ii for t in tiles):
                tiles.append((ii, pred, conf))
                break
    out = []
    for ii, pred, conf in tiles:
        img = data.decode(store["img"][ii])
        b = np.r_[pred[:106].min(0), pred[:106].max(0)]
        out.append(evaluate_outside.face_tile(img, b, pred, conf, 320, 1.3))
    if out:
        cv2.imwrite(os.path.join(REPORT, "landmarks.jpg"), np.hstack(out), [cv2.IMWRITE_JPEG_QUALITY, 80])


def layout_picture(lab, store):
    """The numbered layout drawn on one held-out face from its teacher points."""
    s = data.LandmarkSampler(lab, store, 1, augment=False)
    s.idx = [k for k, fi in enumerate(lab["lmk_face"]) if lab["lmk_flag"][k] > 0.5]
    best = None
    for k in s.idx:
        ii, pts, cov, rv = s.face(k)
        f = str(lab["files"][ii])
        if lab["lmk_kind"][k] != 0:
            continue
        side = np.ptp(pts[:106, 0]) * (4.0 if f.startswith("ulfd/") else 1.0)
        ang = make_labels.pose_angles(rv)
        if abs(ang[1]) < 6 and abs(ang[2]) < 6 and (best is None or side > best[0]):
            best = (side, ii, pts)
    _, ii, pts = best
    img = data.decode(store["img"][ii])
    for name, rng_, col in (("layout_106.jpg", range(0, 106), (0, 200, 0)), ("layout_174.jpg", range(106, 280), (0, 140, 255))):
        b = np.r_[pts[:106].min(0), pts[:106].max(0)]
        side = max(b[2] - b[0], b[3] - b[1]) * 1.6
        c = (b[:2] + b[2:]) / 2 - [0, 0.1 * side]
        S = 900 / side
        M = np.array([[S, 0, 450 - c[0] * S], [0, S, 450 - c[1] * S]])
        im = cv2.warpAffine(img, M, (900, 900), flags=cv2.INTER_CUBIC)
        im = (im * 0.6).astype(np.uint8)
        p = pts @ M[:, :2].T + M[:, 2]
        for i in rng_:
            q = p[i]
            cv2.circle(im, (int(q[0]), int(q[1])), 3, col, -1)
            cv2.putText(im, str(i), (int(q[0]) + 3, int(q[1]) - 3), cv2.FONT_HERSHEY_SIMPLEX, 0.38, (255, 255, 255), 1)
        cv2.imwrite(os.path.join(REPORT, name), im, [cv2.IMWRITE_JPEG_QUALITY, 82])
    return str(lab["files"][ii])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--no-teacher", action="store_true")
    ap.add_argument("--reference-only", action="store_true", help="write reference/ and stop")
    ap.add_argument("--landmarks-only", action="store_true",
                    help="evaluate the landmark weights again, keep the detector's figures")
    a = ap.parse_args()
    torch.set_num_threads(int(os.environ.get("EVAL_THREADS", "4")))
    lab = data.load_labels(extra=False)
    store = data.image_store(lab["files"])
    if a.reference_only:
        print("reference cases", write_reference(lab, store))
        return
    if a.landmarks_only:
        # the detector figures stay those of the last full run
        with open(os.path.join(REPORT, "evaluation.json")) as f:
            res = json.load(f)
        res["landmarks"], _ = eval_landmarks(lab, store)
        res["landmarks"]["misfits"] = eval_misfits(lab, store)
        res.setdefault("outside", {})["landmarks"] = evaluate_outside.landmark_figures()
        res["outside"]["landmarks_light"] = evaluate_outside.landmark_light_figures()
        with open(os.path.join(HERE, "weights", "face_landmark.json")) as f:
            res["training_iterations"]["face_landmark"] = json.load(f)["training_iterations"]
        write_results(res)
        return
    det_res, det_shown = eval_detector(lab, store, not a.no_teacher)
    det_all, _ = eval_detector(lab, store, not a.no_teacher, crowd_only=False)
    lmk_res, lmk_shown = eval_landmarks(lab, store)
    lmk_res["misfits"] = eval_misfits(lab, store)
    ncases = write_reference(lab, store)
    pictures(lab, store, det_shown, lmk_shown)
    out_res = outside_figures()
    lay = layout_picture(lab, store)
    iters = {}
    for m in ("face_detector", "face_landmark"):
        with open(os.path.join(HERE, "weights", m + ".json")) as f:
            iters[m] = json.load(f)["training_iterations"]
    res = {"detector": det_res, "detector_all_human_boxed": det_all, "landmarks": lmk_res, "outside": out_res,
           "reference_cases": ncases, "layout_picture_from": lay, "training_iterations": iters}
    write_results(res)


def outside_figures():
    """The outside set and the held-out face-free packages (evaluate_outside)."""
    det, lmk = evaluate_outside.default_detect(), evaluate_outside.default_landmarks()
    res = {"detector": evaluate_outside.detector_figures(det), "landmarks": evaluate_outside.landmark_figures(lmk),
           "landmarks_light": evaluate_outside.landmark_light_figures(lmk)}
    evaluate_outside.pictures(det, lmk)
    return res


def write_results(res):
    os.makedirs(REPORT, exist_ok=True)
    with open(os.path.join(REPORT, "evaluation.json"), "w") as f:
        json.dump(res, f, indent=1)
        f.write("\n")
    with open(os.path.join(REPORT, "evaluation.md"), "w") as f:
        f.write(markdown(res))
    print(json.dumps(res, indent=1))


def fmt(v, pct=True):
    if v is None:
        return "-"
    return "%.1f %%" % (100 * v) if pct else "%.2f" % v


def markdown(res):
    L = []
    for key, title in (("detector", "held-out crowd photos"), ("detector_all_human_boxed", "all held-out photos with human boxes")):
        d = res[key]
        L.append("Detector on %s (%d images), score >= 0.7, NMS 0.35, IoU >= 0.5 against the human boxes:" % (title, d["images"]))
        L.append("")
        L.append("| face size in the 256 input | faces | recall | detections | precision | teacher recall | teacher detections | teacher precision |")
        L.append("|---|---|---|---|---|---|---|---|")
        for b, v in d["ours"].items():
            t = d.get("blazeface_teacher", {}).get(b, {})
            L.append("| %s | %d | %s | %d | %s | %s | %s | %s |" % (
                b, v["faces"], fmt(v["recall"]), v["detections"], fmt(v["precision"]),
                fmt(t.get("recall")), t.get("detections", "-"), fmt(t.get("precision"))))
        L.append("")
        L.append("The same, a detection also counting when IoU >= 0.5 holds against the unmapped human box:")
        L.append("")
        L.append("| face size in the 256 input | faces | recall | precision | teacher recall | teacher precision |")
        L.append("|---|---|---|---|---|---|")
        for b, v in d["ours_either_box"].items():
            t = d.get("blazeface_teacher_either_box", {}).get(b, {})
            L.append("| %s | %d | %s | %s | %s | %s |" % (b, v["faces"], fmt(v["recall"]), fmt(v["precision"]),
                                                       fmt(t.get("recall")), fmt(t.get("precision"))))
        L.append("")
    lm = res["landmarks"]
    L.append("Landmarks on %d held-out unmasked faces, mean error / inter-ocular distance (outer eye corners 66-79):" % lm["faces_unmasked"])
    L.append("")
    L.append("| region | NME |")
    L.append("|---|---|")
    for r, v in lm["nme_by_inter_ocular"].items():
        L.append("| %s | %s |" % (r, fmt(v)))
    L.append("")
    L.append("Median over faces of the 106-point error: %s. Held-out faces (masked ones included) with a point "
             "outside -0.5 to 1.5 of the crop: %d of %d." % (fmt(lm["median_nme_106"]), lm["faces_with_wild_points"],
                                                           lm["faces_evaluated"]))
    if lm.get("nme_106_coloured_light") is not None:
        L.append("")
        L.append("The unmasked faces under coloured light (%d lights a face, data.coloured_light): 106-point NME %s." % (
            evaluate_outside.COLOURED_COPIES, fmt(lm["nme_106_coloured_light"])))
    L.append("")
    h = lm["head_angle_error_deg"]
    L.append("Head angles from rvec against the teacher's: mean absolute error x %.2f, y %.2f, z %.2f degrees; "
             "within 5 degrees: x %s, y %s, z %s, all three %s." % (
                 h["mean_abs"][0], h["mean_abs"][1], h["mean_abs"][2], fmt(h["within_5_deg_each"][0]),
                 fmt(h["within_5_deg_each"][1]), fmt(h["within_5_deg_each"][2]), fmt(h["within_5_deg_all_three"])))
    fr = lm.get("frontal_mean_angles_deg")
    if fr and fr["faces"]:
        L.append("")
        L.append("Mean head angles of the %d frontal faces among them (nose tip centred between the eyes within "
                 "5 %% of their distance, eye line within 5 degrees of level): network x %.2f, y %.2f, z %.2f; "
                 "labels x %.2f, y %.2f, z %.2f degrees." % ((fr["faces"],) + tuple(fr["network"]) + tuple(fr["labels"])))
    L.append("")
    L.append("Covered tests (share of faces on which the test fires):")
    L.append("")
    L.append("| faces | count | > 40 of 106 below 0.8 | lip covered (>= 7 of 84-103 below 0.8) | face covered (>= 55 of 0-83 below 0.75) |")
    L.append("|---|---|---|---|---|")
    for g, v in lm["covered_tests"].items():
        L.append("| %s | %d | %s | %s | %s |" % (g, v["faces"], fmt(v["covered_40"]), fmt(v["lip_covered"]), fmt(v["face_covered"])))
    mf = lm.get("misfits")
    if mf:
        L.append("")
        L.append("Misfits (%d held-out unmasked faces cut from misaligned crops; a fit is a misfit when it is turned by "
                 "15 degrees or more or shifted by 15 %% of the face box or more against the true points, a good fit "
                 "one under 8 %% NME; the test is > 40 of 106 below 0.8): the covered test fires on %s of %d misfits "
                 "and on %s of the good fits; on crops of face-free photos (held-out packages) on %s of %d." % (
                     mf["faces"], fmt(mf["fires_on_misfits"]), mf["misfits"], fmt(mf["fires_on_good_fits"]),
                     fmt(mf["face_free_crops"]["fires"]), mf["face_free_crops"]["crops"]))
        L.append("")
        L.append("| crop | crops | misfits | fires on misfits | fires on good fits | fires |")
        L.append("|---|---|---|---|---|---|")
        for key, v in mf["by_perturbation"].items():
            L.append("| %s | %d | %d | %s | %s | %s |" % (key, v["crops"], v["misfits"], fmt(v["fires_on_misfits"]),
                                                       fmt(v["fires_on_good_fits"]), fmt(v["fires"])))
    if res.get("outside"):
        L.append("")
        L.append(evaluate_outside.markdown(res["outside"]).rstrip("\n"))
    L.append("")
    L.append("Weights after %d detector and %d landmark training iterations." % (
        res["training_iterations"]["face_detector"], res["training_iterations"]["face_landmark"]))
    return "\n".join(L) + "\n"


if __name__ == "__main__":
    main()
