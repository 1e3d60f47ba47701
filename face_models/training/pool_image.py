"""Reading images of the face pool.

The LFW subset of the pool carries drawn annotations (a green face box and
green crosses on landmarks). They are painted out before any teacher or
network sees the picture, or a model would learn to find green marks.
"""
import os

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
# The pool sits beside the checkout (../shared/data/faces from the repo root);
# FACE_POOL points elsewhere, e.g. from a worktree one level deeper.
DATA = os.environ.get("FACE_POOL") or os.path.normpath(
    os.path.join(HERE, "..", "..", "..", "shared", "data", "faces"))


def green_marks(img):
    hsv = cv2.cvtColor(img, cv2.COLOR_BGR2HSV)
    h, s, v = hsv[:, :, 0], hsv[:, :, 1], hsv[:, :, 2]
    m = (h >= 33) & (h <= 85) & (s > 35) & (v > 25)
    return cv2.dilate(m.astype(np.uint8), np.ones((5, 5), np.uint8))


# photos of other packages (extra_sources.py) are named extra/... and live
# in the ignored cache/
EXTRA_PREFIX = "extra/"


def read(rel):
    if rel.startswith(EXTRA_PREFIX):
        return cv2.imread(os.path.join(HERE, "cache", rel))
    img = cv2.imread(os.path.join(DATA, rel))
    if img is None:
        return None
    if rel.startswith("lfw/"):
        m = green_marks(img)
        if m.any():
            img = cv2.inpaint(img, m, 3, cv2.INPAINT_TELEA)
    return img
