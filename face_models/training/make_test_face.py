"""Makes the real-face test fixture in tests/data/: the astronaut photo from
Debian's python3-skimage (a NASA photo in the public domain) downscaled to
320 px, and its "face_landmark" parameter text computed with the exported
weights, as the landmark step would write it for that frame.

    /usr/bin/python3 make_test_face.py [--show points.png]

The detector runs once on the letterboxed frame; the landmark crop is cut
from its box, then once more from the box of the first 106 points (as a
tracking frame does), and the second result is written.
"""
import argparse
import json
import os
import sys

import cv2
import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402

SOURCE = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
OUT_DIR = os.path.join(HERE, "..", "..", "tests", "data")
WIDTH = 320


def rounded(v):
    """The landmark step's integer form: value + 0.5 truncated toward zero."""
    return int(np.float32(v) + np.float32(0.5))


def landmarks(net, img, box):
    x, y, w, h = data.compute_crop_box(box, img.shape[1], img.shape[0])
    crop = data.i420_round_trip(cv2.resize(img[y:y + h, x:x + w], (96, 96), interpolation=cv2.INTER_LINEAR))
    with torch.no_grad():
        conf, lm, _ = net(torch.from_numpy(crop).permute(2, 0, 1)[None].float() / 255.0)
    return conf[0].numpy(), lm[0].numpy().reshape(280, 2) * [w, h] + [x, y]


def face_landmark_doc(img):
    """The "face_landmark" text of the largest face of a BGR frame, and the
    landmark confidences."""
    det = export.exported_net("face_detector")
    lmk = export.exported_net("face_landmark")
    faces, _ = evaluate.detect(det, img)
    if not faces:
        sys.exit("no face found")
    _, box, _ = max(faces, key=lambda f: (f[1][2] - f[1][0]) * (f[1][3] - f[1][1]))

    conf, pts = landmarks(lmk, img, box)
    box = np.r_[pts[:106].min(0), pts[:106].max(0)]
    conf, pts = landmarks(lmk, img, box)
    box = np.r_[pts[:106].min(0), pts[:106].max(0)]
    doc = {"face0": "".join("%d " % rounded(v) for v in pts.reshape(-1)),
           "box0": "".join("%d " % rounded(v) for v in box),
           "face_covered0": bool((conf[:84] < 0.75).sum() >= 55),
           "lip_covered0": bool((conf[84:104] < 0.8).sum() >= 7),
           "rotation": 0}
    return doc, conf, pts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--show", help="also write a picture of the points drawn on the photo")
    args = ap.parse_args()

    src = cv2.imread(SOURCE, cv2.IMREAD_COLOR)
    h = int(round(src.shape[0] * WIDTH / src.shape[1] / 2)) * 2
    img = cv2.resize(src, (WIDTH, h), interpolation=cv2.INTER_AREA)

    doc, conf, pts = face_landmark_doc(img)
    box_text = doc["box0"]
    os.makedirs(OUT_DIR, exist_ok=True)
    cv2.imwrite(os.path.join(OUT_DIR, "astronaut.png"), img)
    with open(os.path.join(OUT_DIR, "astronaut_face_landmark.json"), "w") as f:
        f.write(json.dumps(doc, separators=(",", ":")))
    print("frame %dx%d, box %s, lowest confidence %.3f" % (img.shape[1], img.shape[0], box_text, conf.min()))

    if args.show:
        big = cv2.resize(img, None, fx=3, fy=3, interpolation=cv2.INTER_CUBIC)
        for i, (x, y) in enumerate(pts):
            colour = (0, 255, 0) if i < 106 else (0, 160, 255)
            cv2.circle(big, (int(x * 3), int(y * 3)), 2, colour, -1)
        for i in (0, 16, 32, 104, 105):
            cv2.putText(big, str(i), (int(pts[i][0] * 3) + 3, int(pts[i][1] * 3)),
                        cv2.FONT_HERSHEY_SIMPLEX, 0.4, (0, 0, 255), 1)
        cv2.imwrite(args.show, big)


if __name__ == "__main__":
    main()
