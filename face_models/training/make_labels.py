"""Turns the cached teacher results into the compact labels kept in the repo.

  /usr/bin/python3 make_labels.py           -> labels/faces.npz
  /usr/bin/python3 make_labels.py --extra   -> labels/extra.npz (the photos of
      extra_sources.py, with the template and box mapping of faces.npz)

Per image: size, split (test when md5(file) % 10 == 0), face boxes (the
bounding box of the 106 points where the mesh ran, else the fused teacher or
human box mapped to that convention; the unmapped box beside it), ignore
regions. Per face with points:
the 280 points (relative to the box, float16), the rotation vector fitted
from the mesh, the covered points of the mask its file name or label names,
the mesh face flag.
"""
import glob
import hashlib
import math
import os
import pickle
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layout  # noqa: E402

CACHE = os.path.join(HERE, "cache", "teacher")
EXTRA_CACHE = os.path.join(HERE, "cache", "teacher_extra")
OUT = os.path.join(HERE, "labels")

MASK_KINDS = ["none", "nose_mouth_chin", "mouth_chin", "nose_mouth", "chin", "unknown"]
SOURCES = ["human", "both", "ulfd", "blaze"]


def is_test(rel):
    return int(hashlib.md5(rel.encode()).hexdigest(), 16) % 10 == 0


def mask_kind(rel, hlabel):
    base = os.path.basename(rel)
    if "_Mask_Mouth_Chin" in base:
        return "mouth_chin"
    if "_Mask_Nose_Mouth" in base:
        return "nose_mouth"
    if "_Mask_Chin" in base:
        return "chin"
    if "_Mask" in base:
        return "nose_mouth_chin"
    if rel.startswith("observations/with_mask"):
        return "nose_mouth_chin"
    if rel.startswith("observations/without_mask") or rel.startswith("lfw/"):
        return "none"
    if hlabel == "sin_mascarilla":
        return "none"
    if hlabel == "con_mascarilla":
        return "nose_mouth_chin"
    if hlabel == "mascarilla_mal_puesta":
        return "mouth_chin"
    return "unknown"


def upright(pts):
    """Points rotated so that the eye line is level (about the eye midpoint)."""
    a, b = pts[104], pts[105]
    ang = math.atan2(b[1] - a[1], b[0] - a[0])
    c, s = math.cos(-ang), math.sin(-ang)
    o = (a + b) / 2
    d = pts - o
    return np.stack([c * d[:, 0] - s * d[:, 1], s * d[:, 0] + c * d[:, 1]], 1)


def covered_points(pts, kind):
    """Which of the 280 points a mask of this kind hides (bool array)."""
    u = upright(pts.astype(np.float64))
    y = u[:, 1]
    if kind == "nose_mouth_chin":
        return y > y[53]
    if kind == "mouth_chin":
        return y > y[54]
    if kind == "nose_mouth":
        return (y > y[53]) & (y < y[93] + 0.4 * (y[16] - y[93]))
    if kind == "chin":
        return y > y[93]
    return np.zeros(len(pts), bool)


def kabsch(src, dst):
    """R, s, t with dst ~ s R src + t (3-D, proper rotation)."""
    ms, md = src.mean(0), dst.mean(0)
    a, b = src - ms, dst - md
    u, sv, vt = np.linalg.svd(b.T @ a)
    d = np.sign(np.linalg.det(u @ vt))
    D = np.diag([1, 1, d])
    R = u @ D @ vt
    s = (sv * np.diag(D)).sum() / (a ** 2).sum()
    return R, s, md - s * R @ ms


def face_frame(eyes_l, eyes_r, mouth):
    """Rows x, y, z of the face's own frame: x along the eye line (image left
    eye to image right eye), y from the eye midpoint towards the mouth, made
    square to x, and z = x cross y, which points from the face away from the
    viewer, as the camera's z does on a frontal face."""
    ex = eyes_r - eyes_l
    ex = ex / np.linalg.norm(ex)
    ey = mouth - (eyes_l + eyes_r) / 2
    ey = ey - ex * (ey @ ex)
    ey = ey / np.linalg.norm(ey)
    return np.stack([ex, ey, np.cross(ex, ey)])


def build_template(meshes):
    """The 23 rigid points averaged (Procrustes) over the meshes, in the
    face frame: a frontal upright face fits with the identity rotation."""
    rig, mouths = [], []
    for m in meshes:
        r = m[layout.RIGID].astype(np.float64)
        c = r.mean(0)
        k = np.sqrt(((r - c) ** 2).sum(1).mean())
        rig.append((r - c) / k)
        mouths.append((m[layout.MOUTH].astype(np.float64).mean(0) - c) / k)
    T = rig[0]
    for _ in range(4):
        al, mo = [], []
        for r, mc in zip(rig, mouths):
            R, s, t = kabsch(r, T)
            al.append(s * r @ R.T + t)
            mo.append(s * R @ mc + t)
        T = np.mean(al, 0)
        mouth = np.mean(mo, 0) - T.mean(0)
        T = T - T.mean(0)
        k = np.sqrt((T ** 2).sum(1).mean())
        T, mouth = T / k, mouth / k
    ix = [layout.RIGID.index(v) for v in layout.EYE_CORNERS]
    B = face_frame(T[ix[:2]].mean(0), T[ix[2:]].mean(0), mouth)
    return (T @ B.T).astype(np.float64)


def rotation_of(mesh, T):
    R, s, t = kabsch(T, mesh[layout.RIGID].astype(np.float64))
    return R


def rvec_of(R):
    import cv2
    v, _ = cv2.Rodrigues(R)
    return v.ravel()


def pose_angles(rvec):
    """Angles in degrees from a rotation vector, as the runtime computes them."""
    r = np.asarray(rvec, np.float64)
    t = np.linalg.norm(r)
    if t < 1e-12:
        return np.zeros(3)
    k = r / t
    s, c = math.sin(t), math.cos(t)
    v = 1 - c
    R = np.array([[k[0] ** 2 * v + c, k[0] * k[1] * v - k[2] * s, k[0] * k[2] * v + k[1] * s],
                  [k[0] * k[1] * v + k[2] * s, k[1] ** 2 * v + c, k[1] * k[2] * v - k[0] * s],
                  [k[0] * k[2] * v - k[1] * s, k[1] * k[2] * v + k[0] * s, k[2] ** 2 * v + c]])
    sy = math.hypot(R[0, 0], R[1, 0])
    if sy < 1e-6:
        ax, ay, az = math.atan2(-R[1, 2], R[1, 1]), math.atan2(-R[2, 0], sy), 0.0
    else:
        ax, ay, az = math.atan2(R[2, 1], R[2, 2]), math.atan2(-R[2, 0], sy), math.atan2(R[1, 0], R[0, 0])
    return np.degrees([ax, ay, az])


def box_map_of(pairs):
    return {s: (np.median(v, 0) if len(v) > 20 else np.zeros(4)) for s, v in pairs.items()}


def pool_conventions():
    """Template and box mapping of the pool's labels, for the extra photos."""
    z = np.load(os.path.join(OUT, "faces.npz"))
    pairs = {s: [] for s in SOURCES}
    for fi in np.where(z["det_lmk"] == 1)[0]:
        b, bb = z["det_raw"][fi].astype(np.float64), z["det_box"][fi].astype(np.float64)
        w, h = b[2] - b[0], b[3] - b[1]
        pairs[str(z["sources"][z["det_src"][fi]])].append((bb - b) / [w, h, w, h])
    return z["template"].astype(np.float64), box_map_of(pairs)


def main():
    extra = "--extra" in sys.argv[1:]
    recs = []
    for p in sorted(glob.glob(os.path.join(EXTRA_CACHE if extra else CACHE, "*.pkl"))):
        if os.path.basename(p).startswith("9"):
            continue
        with open(p, "rb") as f:
            recs += pickle.load(f)
    recs.sort(key=lambda r: r["file"])
    good = lambda f: "mesh" in f and f["flag"] > 0.5  # noqa: E731
    if extra:
        import extra_sources
        for r in recs:
            r["faces"], r["ignore"] = extra_sources.correct(r["file"], r["faces"], list(r["ignore"]))
        T, box_map = pool_conventions()
    else:
        lfw_meshes = [f["mesh"] for r in recs if r["file"].startswith("lfw/") and not is_test(r["file"])
                      for f in r["faces"] if good(f)]
        T = build_template(lfw_meshes[:1500])
        # box convention: fit the 106-point box from the fused box, per source
        pairs = {s: [] for s in SOURCES}
        for r in recs:
            for f in r["faces"]:
                if good(f):
                    p = layout.mesh_to_points(f["mesh"])
                    bb = np.r_[p[:106].min(0), p[:106].max(0)]
                    b = np.asarray(f["box"], np.float64)
                    w, h = b[2] - b[0], b[3] - b[1]
                    pairs[f["src"]].append((bb - b) / [w, h, w, h])
        box_map = box_map_of(pairs)

    files, sizes, split = [], [], []
    det_img, det_box, det_src, det_lmk, det_raw = [], [], [], [], []
    ign_img, ign_box = [], []
    l_face, l_pts, l_rvec, l_kind, l_cov, l_flag = [], [], [], [], [], []
    tb_img, tb_box, tb_score = [], [], []
    for ii, r in enumerate(recs):
        files.append(r["file"])
        sizes.append(r["size"])
        split.append(1 if is_test(r["file"]) else 0)
        for f in r["faces"]:
            b = np.asarray(f["box"], np.float64)
            fi = len(det_box)
            if good(f):
                p = layout.mesh_to_points(f["mesh"])
                bb = np.r_[p[:106].min(0), p[:106].max(0)]
                kind = mask_kind(r["file"], f.get("hlabel"))
                R = rotation_of(f["mesh"], T)
                wh = np.maximum(bb[2:] - bb[:2], 1.0)
                l_face.append(fi)
                l_pts.append((p - bb[:2]) / wh)
                l_rvec.append(rvec_of(R).astype(np.float32))
                l_kind.append(MASK_KINDS.index(kind))
                l_cov.append(np.packbits(covered_points(p, kind)[:106]))
                l_flag.append(f["flag"])
                det_lmk.append(1)
                box = bb
            else:
                w, h = b[2] - b[0], b[3] - b[1]
                box = b + box_map[f["src"]] * [w, h, w, h]
                det_lmk.append(0)
            det_img.append(ii)
            det_box.append(box)
            det_raw.append(b)
            det_src.append(SOURCES.index(f["src"]))
        for g in r["ignore"]:
            ign_img.append(ii)
            ign_box.append(g)
        for g, sc in r["blaze"]:
            tb_img.append(ii)
            tb_box.append(g)
            tb_score.append(sc)
    os.makedirs(OUT, exist_ok=True)
    perm = layout.flip_permutation()
    out_file = os.path.join(OUT, "extra.npz" if extra else "faces.npz")
    np.savez_compressed(
        out_file,
        files=np.asarray(files), sizes=np.asarray(sizes, np.int32), split=np.asarray(split, np.uint8),
        det_img=np.asarray(det_img, np.int32), det_box=np.asarray(det_box, np.float32),
        det_src=np.asarray(det_src, np.uint8), det_raw=np.asarray(det_raw, np.float32), det_lmk=np.asarray(det_lmk, np.uint8),
        ign_img=np.asarray(ign_img, np.int32), ign_box=np.asarray(ign_box, np.float32).reshape(-1, 4),
        lmk_face=np.asarray(l_face, np.int32), lmk_pts=layout.pack_points(np.asarray(l_pts)),
        lmk_rvec=np.asarray(l_rvec, np.float32), lmk_kind=np.asarray(l_kind, np.uint8),
        lmk_cov=np.asarray(l_cov, np.uint8), lmk_flag=np.asarray(l_flag, np.float16),
        blaze_img=np.asarray(tb_img, np.int32), blaze_box=np.asarray(tb_box, np.float32).reshape(-1, 4),
        blaze_score=np.asarray(tb_score, np.float16),
        template=T.astype(np.float32), flip=perm.astype(np.int16),
        mask_kinds=np.asarray(MASK_KINDS), sources=np.asarray(SOURCES))
    inv = perm[perm]
    print("images", len(files), "faces", len(det_box), "with points", len(l_face),
          "ignore", len(ign_box), "flip involution", bool((inv == np.arange(280)).all()),
          "flip fixed points", int((perm == np.arange(280)).sum()))
    print("box map", {k: np.round(v, 3).tolist() for k, v in box_map.items()})
    print("kinds", np.bincount(l_kind, minlength=len(MASK_KINDS)).tolist(),
          "size", os.path.getsize(out_file))


if __name__ == "__main__":
    main()
