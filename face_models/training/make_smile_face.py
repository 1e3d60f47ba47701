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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_test_face import OUT_DIR, face_landmark_doc  # noqa: E402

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
    doc, conf, _ = face_landmark_doc(frame)
    cx, cy, cw, ch = CUT
    cv2.imwrite(os.path.join(OUT_DIR, "smile_face.png"), frame[cy:cy + ch, cx:cx + cw])
    with open(os.path.join(OUT_DIR, "smile_face_landmark.json"), "w") as f:
        f.write(json.dumps(doc, separators=(",", ":")))
    print("box %s, lowest confidence %.3f" % (doc["box0"], conf.min()))


if __name__ == "__main__":
    main()
