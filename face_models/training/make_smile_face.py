"""Makes the open-smile fixture of the makeup tests in tests/data/: a face
from the face pool's multi-face test photos (`ulfd/imgs/23.jpg`, from an MIT
repository) scaled so that the frame it came from is 1280 x 720, cut to the
face, and its "face_landmark" text in the coordinates of that 1280 x 720
frame, as the landmark step would write it.

    /usr/bin/python3 make_smile_face.py

The test pastes the cut at its offset into a 1280 x 720 frame.
"""
import json
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import evaluate  # noqa: E402
import export  # noqa: E402
from make_test_face import OUT_DIR, landmarks, rounded  # noqa: E402

SOURCE = os.path.join(HERE, "..", "..", "..", "shared", "data", "faces", "ulfd", "imgs", "23.jpg")
# The 16:9 part of the photo that becomes the 1280 x 720 frame, and the cut kept of it.
FRAME = (90, 52, 420, 236)
CUT = (220, 220, 460, 440)


def main():
    src = cv2.imread(os.environ.get("SMILE_SOURCE", SOURCE), cv2.IMREAD_COLOR)
    if src is None:
        sys.exit("cannot read the source photo")
    x, y, w, h = FRAME
    frame = cv2.resize(src[y:y + h, x:x + w], (1280, 720), interpolation=cv2.INTER_CUBIC)
    det = export.exported_net("face_detector")
    lmk = export.exported_net("face_landmark")
    faces, _ = evaluate.detect(det, frame)
    if not faces:
        sys.exit("no face found")
    _, box, _ = max(faces, key=lambda f: (f[1][2] - f[1][0]) * (f[1][3] - f[1][1]))
    conf, pts = landmarks(lmk, frame, box)
    for _ in range(2):
        box = np.r_[pts[:106].min(0), pts[:106].max(0)]
        conf, pts = landmarks(lmk, frame, box)
    doc = {"face0": "".join("%d " % rounded(v) for v in pts.reshape(-1)),
           "box0": "".join("%d " % rounded(v) for v in box),
           "face_covered0": False, "lip_covered0": False, "rotation": 0}
    cx, cy, cw, ch = CUT
    cv2.imwrite(os.path.join(OUT_DIR, "smile_face.png"), frame[cy:cy + ch, cx:cx + cw])
    with open(os.path.join(OUT_DIR, "smile_face_landmark.json"), "w") as f:
        f.write(json.dumps(doc, separators=(",", ":")))
    print("box %s, lowest confidence %.3f" % (doc["box0"], conf.min()))


if __name__ == "__main__":
    main()
