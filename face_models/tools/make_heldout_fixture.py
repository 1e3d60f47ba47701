#!/usr/bin/python3
"""Writes the held-out photo fixture of the C++ detector tests.

For a few held-out photos of the face pool (md5(path) mod 10 == 0) it stores
the frame as I420 (a gray PNG: Y over U over V) and what the PyTorch
evaluation finds on it: the detector's letterbox, decode and suppression
(evaluate.decode), and the landmarks of each detection on the crop of the
landmark detector's rule (as evaluate.eval_landmarks cuts it; a crop that
reaches past the frame keeps its whole extent, black beyond the frame, as the
C++ detector cuts it), with the map from crop units to frame pixels.

  /usr/bin/python3 face_models/tools/make_heldout_fixture.py <out dir> [<face pool>]

The face pool defaults to the training pipeline's (../shared/data/faces from
the repository).

Needs the training dependencies (python3-torch, python3-opencv).
"""
import hashlib
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "training"))

import cv2  # noqa: E402
import numpy as np  # noqa: E402
import torch  # noqa: E402

import data  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402
import pool_image  # noqa: E402

PHOTOS_PER_FOLDER = {"maskon/maksssksksss": 3, "lfw/": 2, "maskon/": 1, "observations/": 1}
MAX_SIDE = 640


def held_out(rel):
    return int(hashlib.md5(rel.encode()).hexdigest(), 16) % 10 == 0


def pool_files():
    root = pool_image.DATA
    out = []
    for dirpath, _, names in os.walk(root):
        for n in names:
            if n.lower().endswith((".jpg", ".jpeg", ".png")):
                out.append(os.path.relpath(os.path.join(dirpath, n), root))
    return sorted(out, key=lambda r: hashlib.md5(r.encode()).hexdigest())


def network_crop(img, box, x, y, w, h):
    """The 96 x 96 input the C++ landmark detector cuts for box from the crop
    rule's rectangle (x, y, w, h), and the map (x0, y0, sx, sy) from its units
    to frame pixels (x0 + u sx). A rectangle that was clipped at the frame edge
    keeps its unclipped extent: the frame part is scaled into its share of the
    input, black around it."""
    f = np.float32
    x0, y0, x1, y1 = [f(v) for v in box]
    s = f(1.35)
    bw, bh = int(x1 - x0), int(y1 - y0)
    cx = f(int(f(int(bw / 2)) + x0))
    cy = f(int(f(int(bh / 2)) + y0))
    hw, hh = f(bw) * s * f(0.5), f(bh) * s * f(0.5)
    left, top, right, bottom = int(cx - hw), int(cy - hh), int(hw + cx), int(hh + cy)
    window = img[y:y + h, x:x + w]
    if left >= 0 and top >= 0 and right <= img.shape[1] - 1 and bottom <= img.shape[0] - 1:
        return cv2.resize(window, (96, 96), interpolation=cv2.INTER_LINEAR), (x, y, w, h)
    full_w, full_h = f(right - left + 1), f(bottom - top + 1)

    def at(v, origin, full):
        return min(max(int(round(float(f(v - origin) / full * f(96)))), 0), 96)

    px, py = at(x, left, full_w), at(y, top, full_h)
    pw, ph = at(x + w, left, full_w) - px, at(y + h, top, full_h) - py
    out = np.zeros((96, 96, 3), np.uint8)
    out[py:py + ph, px:px + pw] = cv2.resize(window, (pw, ph), interpolation=cv2.INTER_LINEAR)
    sx, sy = w / pw, h / ph
    return out, (x - px * sx, y - py * sy, sx * 96, sy * 96)


def main():
    out_dir = sys.argv[1]
    if len(sys.argv) > 2:
        pool_image.DATA = os.path.abspath(sys.argv[2])
    os.makedirs(out_dir, exist_ok=True)
    det = export.exported_net("face_detector")
    lmk = export.exported_net("face_landmark")
    wanted = dict(PHOTOS_PER_FOLDER)
    cases = []
    for rel in pool_files():
        if not held_out(rel):
            continue
        prefix = next((p for p in wanted if rel.startswith(p) and wanted[p] > 0), None)
        if prefix is None:
            continue
        img = pool_image.read(rel)
        if img is None:
            continue
        if max(img.shape[:2]) > MAX_SIDE:
            f = MAX_SIDE / max(img.shape[:2])
            img = cv2.resize(img, (int(img.shape[1] * f), int(img.shape[0] * f)), interpolation=cv2.INTER_AREA)
        img = img[: img.shape[0] // 2 * 2, : img.shape[1] // 2 * 2]
        canvas, scale, px, py = data.letterbox_frame(img)
        with torch.no_grad():
            rows = det(torch.from_numpy(canvas).permute(2, 0, 1)[None].float() / 255.0)[0].numpy()
        dets = evaluate.decode(rows.astype(np.float32), scale, px, py)
        if not dets:
            continue
        wanted[prefix] -= 1
        faces = []
        for score, box, pts in dets:
            x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
            face = {"score": float(score), "box": [float(v) for v in box],
                    "points": [float(v) for v in pts.reshape(-1)], "crop": [int(x), int(y), int(w), int(h)]}
            if w > 0 and h > 0:
                crop, (mx, my, mw, mh) = network_crop(img, box, x, y, w, h)
                crop = data.i420_round_trip(crop)
                with torch.no_grad():
                    _, lm, _ = lmk(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
                pred = lm[0].numpy().reshape(280, 2) * [mw, mh] + [mx, my]
                face["input_map"] = [float(mx), float(my), float(mw), float(mh)]
                face["landmarks"] = [float(v) for v in pred.reshape(-1)]
                face["crop_file"] = "heldout%d_face%d.png" % (len(cases), len(faces))
                cv2.imwrite(os.path.join(out_dir, face["crop_file"]), crop)
            faces.append(face)
        name = "heldout%d.png" % len(cases)
        cv2.imwrite(os.path.join(out_dir, name), cv2.cvtColor(img, cv2.COLOR_BGR2YUV_I420))
        cases.append({"photo": rel, "file": name, "width": int(img.shape[1]), "height": int(img.shape[0]),
                      "faces": faces})
        if not any(wanted.values()):
            break
    with open(os.path.join(out_dir, "heldout.json"), "w") as f:
        json.dump({"note": "frames as I420 gray PNGs (Y, then U, then V rows); faces as the PyTorch evaluation "
                           "finds them with the exported weights", "cases": cases}, f, indent=1)
        f.write("\n")
    print("%d cases, %d faces" % (len(cases), sum(len(c["faces"]) for c in cases)))


if __name__ == "__main__":
    main()
