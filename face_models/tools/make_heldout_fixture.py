#!/usr/bin/python3
"""Writes the held-out photo fixture of the C++ detector tests.

For a few held-out photos of the face pool (md5(path) mod 10 == 0) it stores
the frame as I420 (a gray PNG: Y over U over V) and what the PyTorch
evaluation finds on it: the detector's letterbox, decode and suppression
(evaluate.decode), and the landmarks of each detection on the crop of the
landmark detector's rule (as evaluate.eval_landmarks cuts it).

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
                crop = data.i420_round_trip(
                    cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR))
                with torch.no_grad():
                    _, lm, _ = lmk(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
                pred = lm[0].numpy().reshape(280, 2) * [w, h] + [x, y]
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
