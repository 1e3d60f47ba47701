"""Training samples made the way the runtime makes its network inputs.

Detector: a mosaic of pool photos (and face-free negatives) scaled into the
letterboxed 256 x 256 canvas with black bars, through an I420 round trip,
B, G, R bytes. Landmark: the box-times-1.35 crop rule of the landmark
detector, stretched to 96 x 96, through an I420 round trip.
"""
import glob
import math
import os
import pickle
import random

import cv2
import numpy as np

import layout
import pool_image

HERE = os.path.dirname(os.path.abspath(__file__))
LABELS = os.path.join(HERE, "labels", "faces.npz")
# the labels of the photos of extra_sources.py (make_labels.py --extra)
EXTRA_LABELS = os.path.join(HERE, "labels", "extra.npz")
IMG_CACHE = os.path.join(HERE, "cache", "images.pkl")
NEG_DIR = os.path.join(HERE, "cache", "negatives")
# Photos of the negative folder that show people (checked by eye on contact
# sheets): as background they would teach the detector that faces are not faces.
NEGATIVES_WITH_FACES = frozenset({
    "basketball1.png", "basketball2.png",   # two men, faces of 20-40 px
    "messi5.jpg",                           # a player and a crowd
    "left06.jpg", "right06.jpg",            # the face beside the chessboard
    "right07.jpg",                          # half a face at the board's edge
})


# The shared face-free set beside the face pool. Whole packages of it are held
# out: the false-detection check runs on them, so training never sees them.
SHARED_NEG_DIR = os.environ.get("NEGATIVE_POOL") or os.path.join(os.path.dirname(pool_image.DATA), "negatives")
HELD_OUT_NEGATIVE_PACKAGES = frozenset({
    "kstars-data", "npm-cesium-engine", "mate-backgrounds", "trigger-rally-data",
    "visp-images-data", "palapeli-data", "propaganda-debian",
})


def shared_negative_paths(held_out):
    """The shared set's images, of the held-out packages or of the others."""
    out = []
    for p in sorted(glob.glob(os.path.join(SHARED_NEG_DIR, "*", "*.jpg"))):
        if (os.path.basename(os.path.dirname(p)) in HELD_OUT_NEGATIVE_PACKAGES) == held_out:
            out.append(p)
    return out


# training negatives the detector fired on (mine_negatives.py): drawn for
# half of the face-free tiles while the list exists
HARD_NEGATIVES = os.path.join(HERE, "cache", "hard_negatives.json")


def negative_name(p):
    """A negative's name in HARD_NEGATIVES: relative to the shared set's parent
    or to this folder."""
    return os.path.relpath(p, os.path.dirname(SHARED_NEG_DIR) if p.startswith(SHARED_NEG_DIR) else HERE)


def hard_negative_indices(kept):
    """Indices into the image store's negatives (kept: their paths)."""
    if not os.path.exists(HARD_NEGATIVES):
        return []
    import json
    with open(HARD_NEGATIVES) as f:
        names = set(json.load(f))
    return [i for i, p in enumerate(kept) if negative_name(p) in names]


def negative_paths():
    """Every face-free image training may use."""
    import extra_sources
    own = [p for p in sorted(glob.glob(os.path.join(NEG_DIR, "*")))
           if os.path.basename(p) not in NEGATIVES_WITH_FACES]
    extra = [p for p in extra_sources.negative_files() if os.path.exists(p)]
    return own + shared_negative_paths(held_out=False) + extra


# index arrays of the labels and the array they point into
LABEL_INDICES = {"det_img": "files", "ign_img": "files", "blaze_img": "files", "lmk_face": "det_box"}


def load_labels(extra=True):
    """The pool's labels; with extra, those of the extra photos appended
    (the pool's held-out figures are read without them)."""
    z = np.load(LABELS)
    lab = {k: z[k] for k in z.files}
    if not (extra and os.path.exists(EXTRA_LABELS)):
        return lab
    e = np.load(EXTRA_LABELS)
    base = {k: len(lab[k]) for k in set(LABEL_INDICES.values())}
    for k in e.files:
        if k in ("template", "flip", "mask_kinds", "sources"):
            continue
        add = (e[k] + base[LABEL_INDICES[k]]).astype(lab[k].dtype) if k in LABEL_INDICES else e[k]
        lab[k] = np.concatenate([lab[k], add])
    return lab


# images of the pool's labels alone (the evaluation's store keeps the old cache name)
N_POOL_FILES = 7299


def image_store(files):
    """JPEG bytes of every pool image (LFW marks painted out), cached."""
    pool = None
    cache = IMG_CACHE if len(files) == N_POOL_FILES else IMG_CACHE.replace(".pkl", "_%d.pkl" % len(files))
    if os.path.exists(cache):
        with open(cache, "rb") as f:
            st = pickle.load(f)
        if len(st["img"]) == len(files):
            if st.get("neg_files") == negative_paths() and "neg_kept" in st:
                return st
            pool = st["img"]   # only the negatives changed
    if pool is None:
        pool = []
        for rel in files:
            img = pool_image.read(str(rel))
            pool.append(cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, 95])[1].tobytes())
    negs, kept = [], []
    for p in negative_paths():
        img = cv2.imread(p)
        if img is not None and min(img.shape[:2]) >= 64:
            negs.append(cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, 95])[1].tobytes())
            kept.append(p)
    st = {"img": pool, "neg": negs, "neg_files": negative_paths(), "neg_kept": kept}
    tmp = cache + ".tmp"
    with open(tmp, "wb") as f:
        pickle.dump(st, f)
    os.replace(tmp, cache)
    return st


def box_iou(a, b):
    """Intersection over union of two (x0, y0, x1, y1) boxes."""
    iw = min(a[2], b[2]) - max(a[0], b[0])
    ih = min(a[3], b[3]) - max(a[1], b[1])
    if iw <= 0 or ih <= 0:
        return 0.0
    i = iw * ih
    return i / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - i)


def decode(b):
    return cv2.imdecode(np.frombuffer(b, np.uint8), cv2.IMREAD_COLOR)


def i420_round_trip(bgr):
    """B, G, R -> I420 -> B, G, R (limited-range BT.601 both ways)."""
    h, w = bgr.shape[:2]
    if h % 2 or w % 2:
        pad = cv2.copyMakeBorder(bgr, 0, h % 2, 0, w % 2, cv2.BORDER_REPLICATE)
        return i420_round_trip(pad)[:h, :w]
    yuv = cv2.cvtColor(bgr, cv2.COLOR_BGR2YUV_I420)
    return cv2.cvtColor(yuv, cv2.COLOR_YUV2BGR_I420)


def letterbox_geometry(src_w, src_h, size=256):
    """The detector's scale, scaled size and pads (float32 scale, truncation)."""
    scale = float(np.float32(min(np.float32(size) / np.float32(src_w), np.float32(size) / np.float32(src_h))))
    nw = int(np.float32(src_w) * np.float32(scale))
    nh = int(np.float32(src_h) * np.float32(scale))
    return scale, nw, nh, (size - nw) // 2, (size - nh) // 2


def letterbox_frame(frame_bgr, round_trip=True):
    """A frame as the detector sees it: (256,256,3) u8, scale, padX, padY."""
    h, w = frame_bgr.shape[:2]
    scale, nw, nh, px, py = letterbox_geometry(w, h)
    small = cv2.resize(frame_bgr, (nw, nh), interpolation=cv2.INTER_LINEAR)
    if round_trip:
        small = i420_round_trip(small)
    canvas = np.zeros((256, 256, 3), np.uint8)
    canvas[py:py + nh, px:px + nw] = small
    return canvas, scale, px, py


def color_jitter(img, rng):
    a = rng.uniform(0.7, 1.3)
    b = rng.uniform(-25, 25)
    out = img.astype(np.float32) * a + b
    if rng.random() < 0.3:
        g = out.mean(2, keepdims=True)
        out = g + (out - g) * rng.uniform(0.3, 1.2)
    return np.clip(out, 0, 255).astype(np.uint8)


# share of detector tiles lit by coloured light: the seventeenth detector
# stage takes it from 0.15 to 0.05, as the seventh landmark stage did
COLOURED_LIGHT_SHARE = 0.05
# share of landmark frames lit by it: 0.15 learnt the light but cost plain
# faces a little, so the seventh landmark stage takes it lower
LANDMARK_COLOURED_LIGHT_SHARE = 0.05


def coloured_light(img, rng):
    """Stage or screen light: a strong cast of one saturated colour over the
    whole picture, or light of that colour from one side falling off across
    it, the far side dim."""
    h, w = img.shape[:2]
    hue = rng.uniform(0, 180)
    hsv = np.uint8([[[int(hue) % 180, int(rng.uniform(150, 255)), 255]]])
    col = cv2.cvtColor(hsv, cv2.COLOR_HSV2BGR)[0, 0].astype(np.float32) / 255.0
    f = img.astype(np.float32)
    if rng.random() < 0.5:
        # the light's colour takes over: less of the other channels survives
        k = rng.uniform(0.5, 1.0)
        gain = (1 - k) + k * col
        f = f * (gain / max(gain.max(), 1e-3) * rng.uniform(0.8, 1.3))
    else:
        a = rng.uniform(0, 2 * math.pi)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        t = np.cos(a) * (xx / max(w, 1) - 0.5) + np.sin(a) * (yy / max(h, 1) - 0.5)
        ramp = 1 / (1 + np.exp(-t * rng.uniform(3, 10)))
        ambient = rng.uniform(0.1, 0.5)
        side = col * rng.uniform(0.9, 1.6)
        light = ambient + ramp[:, :, None] * side[None, None, :]
        f = f * light
    return np.clip(f, 0, 255).astype(np.uint8)


# ---------------------------------------------------------------- detector

def grey(img):
    """The picture without its colour, still three channels."""
    return cv2.cvtColor(cv2.cvtColor(img, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)


# share of detector tiles turned grey (documentation figures and old photos)
TILE_GREY_SHARE = 0.3


def degrade(img, rng):
    """Photometric faults of ordinary photos, each now and then: grayscale,
    low light, a cast shadow, blur, sensor noise, JPEG artefacts."""
    if rng.random() < TILE_GREY_SHARE:
        img = grey(img)
    elif rng.random() < COLOURED_LIGHT_SHARE:
        img = coloured_light(img, rng)
    if rng.random() < 0.2:
        lut = (255 * (np.arange(256) / 255.0) ** rng.uniform(1.3, 2.8) * rng.uniform(0.4, 0.9)).astype(np.uint8)
        img = cv2.LUT(img, lut)
    if rng.random() < 0.15:
        h, w = img.shape[:2]
        a = rng.uniform(0, 2 * math.pi)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        t = (np.cos(a) * (xx / max(w, 1) - 0.5) + np.sin(a) * (yy / max(h, 1) - 0.5)) * rng.uniform(4, 12)
        shade = 1 - rng.uniform(0.4, 0.8) / (1 + np.exp(-t))
        img = (img * shade[:, :, None]).astype(np.uint8)
    if rng.random() < 0.15:
        img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.6, 2.0))
    if rng.random() < 0.15:
        n = np.random.default_rng(rng.getrandbits(32)).normal(0, rng.uniform(3, 12), img.shape)
        img = np.clip(img + n, 0, 255).astype(np.uint8)
    if rng.random() < 0.2:
        ok, enc = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, rng.randint(15, 60)])
        img = cv2.imdecode(enc, cv2.IMREAD_COLOR)
    return img


def occlude(img, faces, rng, negatives):
    """Covers part of some faces with a block of colour or of a face-free
    photo; at most 40 % of the box, so the face is still a face."""
    for b, _, _ in faces:
        if rng.random() > 0.15:
            continue
        w, h = b[2] - b[0], b[3] - b[1]
        if min(w, h) < 12:
            continue
        ow, oh = w * rng.uniform(0.3, 0.7), h * rng.uniform(0.3, 0.57)
        x = int(b[0] + rng.uniform(0, w - ow))
        y = int(b[1] + rng.uniform(0, h - oh))
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(int(x + ow), img.shape[1]), min(int(y + oh), img.shape[0])
        if x1 <= x0 or y1 <= y0:
            continue
        if negatives and rng.random() < 0.5:
            patch = decode(rng.choice(negatives))
            img[y0:y1, x0:x1] = cv2.resize(patch, (x1 - x0, y1 - y0), interpolation=cv2.INTER_AREA)
        else:
            img[y0:y1, x0:x1] = [rng.randint(0, 255) for _ in range(3)]
    return img


# share of tiles cut from face-free photos, and of those the share turned
# into bright round blobs on a dark ground
NEGATIVE_TILE_SHARE = 0.25
BLOB_SHARE = 0.3
# and the share turned into a screen of round icons
ICON_SHARE = 0.15


def bright_blobs(img, rng):
    """Stars, planets and moons, lit cells under a microscope: round bright
    shapes with a face-free texture on a dark, noisy ground, the kind of
    picture that looks most like a face to a small detector."""
    h, w = img.shape[:2]
    tex = grey(img) if rng.random() < 0.6 else img
    if rng.random() < 0.3:
        # blotchy grey, like the dark seas on the Moon
        n = np.random.default_rng(rng.getrandbits(32)).random((max(2, h // 24), max(2, w // 24)))
        n = cv2.resize((n * 255).astype(np.uint8), (w, h), interpolation=cv2.INTER_CUBIC)
        tex = cv2.cvtColor(n, cv2.COLOR_GRAY2BGR)
    out = np.random.default_rng(rng.getrandbits(32)).normal(rng.uniform(0, 40), rng.uniform(1, 12), img.shape)
    out = np.clip(out, 0, 255).astype(np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    for _ in range(rng.randint(1, 6)):
        r = rng.uniform(4, 0.45 * min(h, w))
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        d = np.sqrt(((xx - cx) / rng.uniform(0.8, 1.25)) ** 2 + (yy - cy) ** 2) / r
        # a hard rim (a planet, a cell) or a soft glow (a star)
        a = np.clip((1 - d) * rng.uniform(4, 30), 0, 1) if rng.random() < 0.6 else np.exp(-3 * d * d)
        if rng.random() < 0.4:
            # a moon's phase: the disc lit on one side of a soft terminator
            t = rng.uniform(0, 2 * math.pi)
            side = (np.cos(t) * (xx - cx) + np.sin(t) * (yy - cy)) / r - rng.uniform(-0.8, 0.8)
            a = a * np.clip(0.5 + side * rng.uniform(2, 8), 0, 1)
        lit = tex.astype(np.float32) * rng.uniform(0.6, 1.4) + rng.uniform(30, 120)
        out = out * (1 - a[:, :, None]) + np.clip(lit, 0, 255) * a[:, :, None]
    return np.clip(out, 0, 255).astype(np.uint8)


def round_icons(img, rng):
    """A screen of round buttons: flat discs with a ring, a lens, a square
    or a handle inside, on a flat interface ground with some of the photo
    as a panel; two dark marks in a round shape are what a small face
    detector looks for."""
    h, w = img.shape[:2]
    col = lambda: tuple(rng.randint(0, 255) for _ in range(3))  # noqa: E731
    out = np.empty_like(img)
    out[:] = col() if rng.random() < 0.4 else (rng.randint(20, 70),) * 3
    if rng.random() < 0.5:
        x0, y0 = rng.randrange(w), rng.randrange(h)
        out[y0:, x0:] = img[y0:, x0:]
    for _ in range(rng.randint(1, 8)):
        r = int(rng.uniform(4, 0.3 * min(h, w)))
        c = (rng.randrange(w), rng.randrange(h))
        cv2.circle(out, c, r, col(), -1, cv2.LINE_AA)
        kind = rng.randrange(4)
        if kind == 0:
            for k in range(rng.randint(1, 3)):
                cv2.circle(out, c, max(1, int(r * (0.8 - 0.25 * k))), col(), max(1, r // 6), cv2.LINE_AA)
        elif kind == 1:
            q = max(1, int(r * rng.uniform(0.4, 0.7)))
            cv2.rectangle(out, (c[0] - q, c[1] - q * 3 // 4), (c[0] + q, c[1] + q * 3 // 4), col(), -1)
            cv2.circle(out, c, max(1, q // 2), col(), -1, cv2.LINE_AA)
        elif kind == 2:
            q = max(1, int(r * 0.4))
            cv2.circle(out, (c[0] - q // 3, c[1] - q // 3), q, col(), max(1, r // 8), cv2.LINE_AA)
            cv2.line(out, c, (c[0] + q, c[1] + q), col(), max(1, r // 6), cv2.LINE_AA)
        else:
            q = max(1, int(r * 0.45))
            cv2.rectangle(out, (c[0] - q, c[1] - q), (c[0] + q, c[1] + q), col(), -1)
    return out


# how much more often an extra photo is drawn than a pool photo: 8 in the
# sixteenth detector stage, which lost small faces; as a crowd photo from
# the seventeenth
EXTRA_PHOTO_WEIGHT = 4.0
# how often a sample is a 4 x 4 mosaic, beside the weights of the other
# layouts in DetectorSampler.sample (0 before the seventeenth detector stage)
MOSAIC_16_WEIGHT = 0.2


class DetectorSampler:
    # a tile rotated by more than this keeps faces without points as
    # ignore regions: their rotated box no longer follows the convention
    MAX_ROLL_WITHOUT_POINTS = 8.0

    def __init__(self, lab, store, split=0, seed=0, augment=True):
        self.lab, self.store = lab, store
        self.augment = augment
        self.rng = random.Random(seed)
        self.hard = hard_negative_indices(store.get("neg_kept", [])) if augment else []
        imgs = np.where(lab["split"] == split)[0]
        files = lab["files"]
        self.faces = {i: [] for i in imgs}
        self.ign = {i: [] for i in imgs}
        pts5, pts106 = {}, {}
        rel = layout.unpack_points(lab["lmk_pts"])
        for k, fi in enumerate(lab["lmk_face"]):
            b = lab["det_box"][fi]
            wh = b[2:] - b[:2]
            p = rel[k] * wh + b[:2]
            pts5[fi] = layout.five_points(p)
            pts106[fi] = p[:106].astype(np.float32)
        # per face: box (the 106 points' bounds), five points, the 106 points
        for fi, ii in enumerate(lab["det_img"]):
            if ii in self.faces:
                self.faces[ii].append((lab["det_box"][fi], pts5.get(fi), pts106.get(fi)))
        for gi, ii in enumerate(lab["ign_img"]):
            if ii in self.ign:
                self.ign[ii].append(lab["ign_box"][gi])
        self.imgs = list(imgs)
        # crowd photos are where small faces are: draw them more often; the
        # few extra photos (groups, turned and half-hidden faces) more still
        self.weights = [EXTRA_PHOTO_WEIGHT if files[i].startswith(pool_image.EXTRA_PREFIX) else
                        4.0 if ("maksssksksss" in files[i] or files[i].startswith("ulfd/")) else 1.0
                        for i in self.imgs]

    def tile(self, tw, th, tight_share=0.12):
        """One tile of tw x th: (image, faces [(box, pts5)], ignore boxes)."""
        rng = self.rng
        if rng.random() < NEGATIVE_TILE_SHARE and self.store["neg"]:
            if self.hard and rng.random() < 0.5:
                img = decode(self.store["neg"][rng.choice(self.hard)])
            else:
                img = decode(rng.choice(self.store["neg"]))
            u = rng.random() if self.augment else 1.0
            if u < BLOB_SHARE:
                img = bright_blobs(img, rng)
            elif u < BLOB_SHARE + ICON_SHARE:
                img = round_icons(img, rng)
            faces, ign = [], []
        else:
            ii = rng.choices(self.imgs, self.weights)[0]
            img = decode(self.store["img"][ii])
            faces, ign = self.faces[ii], self.ign[ii]
        h, w = img.shape[:2]
        # random crop with the tile's aspect, zoom 1 .. 2.5
        asp = tw / th
        cw = min(w, h * asp)
        cw = cw / rng.uniform(1.0, 2.5) if rng.random() < 0.5 else cw * rng.uniform(0.75, 1.0)
        ch = cw / asp
        x0 = rng.uniform(0, max(0.0, w - cw))
        y0 = rng.uniform(0, max(0.0, h - ch))
        if self.augment and faces and rng.random() < tight_share:
            # a tight portrait crop: the face fills most of the tile
            b = rng.choice(faces)[0]
            side = max(b[2] - b[0], b[3] - b[1]) * rng.uniform(0.95, 1.7)
            cw = max(side, side * asp)
            ch = cw / asp
            x0 = (b[0] + b[2]) / 2 - cw * rng.uniform(0.4, 0.6)
            y0 = (b[1] + b[3]) / 2 - ch * rng.uniform(0.4, 0.6)
        s = tw / cw
        m = np.array([[s, 0, -x0 * s], [0, s, -y0 * s]], np.float32)
        roll = rng.uniform(-30, 30) if self.augment and rng.random() < 0.3 else 0.0
        if roll:
            r = cv2.getRotationMatrix2D((tw / 2, th / 2), roll, 1.0).astype(np.float32)
            m = r @ np.vstack([m, [0, 0, 1]])
        flip = rng.random() < 0.5
        if flip:
            m = np.array([[-1, 0, tw - 1], [0, 1, 0]], np.float32) @ np.vstack([m, [0, 0, 1]])
        interp = cv2.INTER_AREA if (s < 0.7 and rng.random() < 0.5) else cv2.INTER_LINEAR
        out = cv2.warpAffine(img, m, (tw, th), flags=interp, borderValue=(0, 0, 0))
        tf_faces, tf_ign = [], []
        for b, p, p106 in faces:
            if p106 is not None:
                q = p106 @ m[:, :2].T + m[:, 2]
            else:
                q = np.array([[b[0], b[1]], [b[2], b[1]], [b[0], b[3]], [b[2], b[3]]]) @ m[:, :2].T + m[:, 2]
            nb = np.r_[q.min(0), q.max(0)]
            if p106 is None and abs(roll) > self.MAX_ROLL_WITHOUT_POINTS:
                tf_ign.append(nb)
                continue
            pp = None
            if p is not None:
                pp = p @ m[:, :2].T + m[:, 2]
                if flip:
                    pp = pp[[1, 0, 2, 4, 3]]
            vis = (min(nb[2], tw) - max(nb[0], 0)) * (min(nb[3], th) - max(nb[1], 0))
            area = (nb[2] - nb[0]) * (nb[3] - nb[1])
            if area <= 0:
                continue
            frac = max(vis, 0) / area if (nb[2] > 0 and nb[3] > 0 and nb[0] < tw and nb[1] < th) else 0
            if frac > 0.6:
                tf_faces.append((nb, pp, None))
            elif frac > 0.1:
                tf_ign.append(nb)
        for b in ign:
            q = np.array([[b[0], b[1]], [b[2], b[1]], [b[0], b[3]], [b[2], b[3]]]) @ m[:, :2].T + m[:, 2]
            tf_ign.append(np.r_[q.min(0), q.max(0)])
        # what lies outside the tile is not in the picture (in a mosaic it
        # would blank out the neighbours' negatives)
        tf_ign = [np.clip(b, 0, [tw, th, tw, th]) for b in tf_ign]
        tf_ign = [b for b in tf_ign if b[2] > b[0] and b[3] > b[1]]
        if self.augment:
            out = occlude(degrade(out, rng), tf_faces, rng, self.store["neg"])
        return out, [(b, p) for b, p, _ in tf_faces], tf_ign

    def sample(self):
        rng = self.rng
        asp = math.exp(rng.uniform(math.log(0.56), math.log(1.78)))
        _, nw, nh, px, py = letterbox_geometry(int(1000 * asp), 1000)
        region = np.zeros((nh, nw, 3), np.uint8)
        faces, ign = [], []
        # a 3 x 3 mosaic brings crowd faces down to the smallest sizes, a
        # 4 x 4 one brings portraits down to 20-40 px; a contact sheet is a
        # grid of small tight portraits with gaps between
        mode = rng.choices([1, 2, 4, 9, 16, 0],
                           [0.45, 0.15, 0.4] + [0.1, MOSAIC_16_WEIGHT, 0.08] * self.augment)[0]
        if mode:
            cols, rows = {1: (1, 1), 2: (2, 1), 4: (2, 2), 9: (3, 3), 16: (4, 4)}[mode]
            gap, tight = 0, 0.12
        else:
            side = rng.uniform(18, 56)
            cols, rows = max(2, round(nw / side)), max(2, round(nh / side))
            gap, tight = rng.randint(0, 3), 0.7
            region[:] = rng.choice([0, 255, rng.randint(0, 255)])
        xs = [nw * k // cols for k in range(cols + 1)]
        ys = [nh * k // rows for k in range(rows + 1)]
        cells = [(xs[c], ys[r], xs[c + 1] - xs[c] - gap, ys[r + 1] - ys[r] - gap)
                 for r in range(rows) for c in range(cols)]
        for (cx, cy, cw, ch) in cells:
            t, f, g = self.tile(cw, ch, tight)
            region[cy:cy + ch, cx:cx + cw] = t
            off = np.array([cx + px, cy + py, cx + px, cy + py], np.float32)
            faces += [(b + off, None if p is None else p + off[:2]) for b, p in f]
            ign += [b + off for b in g]
        region = color_jitter(region, rng)
        if rng.random() < 0.85:
            region = i420_round_trip(region)
        canvas = np.zeros((256, 256, 3), np.uint8)
        canvas[py:py + nh, px:px + nw] = region
        return canvas, faces, ign


LEVELS = ((8, 32), (16, 16), (32, 8))
LEVEL_RANGE = {8: (0, 64), 16: (40, 128), 32: (88, 1e9)}


def anchor_table():
    a = []
    for s, g in LEVELS:
        for y in range(g):
            for x in range(g):
                a.append((x, y, s))
    return np.asarray(a, np.float32)


ANCHORS = anchor_table()


def detector_targets(faces, ign):
    """Per-anchor targets: (1344, 16) values, (1344,) kind 1 pos / 0 neg / -1 ignore,
    (1344,) point mask."""
    n = len(ANCHORS)
    tgt = np.zeros((n, 16), np.float32)
    kind = np.zeros(n, np.int8)
    pmask = np.zeros(n, np.float32)
    best = np.full(n, 1e18)
    cxs = (ANCHORS[:, 0] + 0.5) * ANCHORS[:, 2]
    cys = (ANCHORS[:, 1] + 0.5) * ANCHORS[:, 2]
    for b in ign:
        inside = (cxs >= b[0]) & (cxs <= b[2]) & (cys >= b[1]) & (cys <= b[3])
        kind[inside] = -1
    for b, p in faces:
        w, h = b[2] - b[0], b[3] - b[1]
        if w < 2 or h < 2:
            continue
        side = max(w, h)
        gx, gy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
        s_all = ANCHORS[:, 2]
        lo = np.array([LEVEL_RANGE[int(s)][0] for s in (8, 16, 32)])
        hi = np.array([LEVEL_RANGE[int(s)][1] for s in (8, 16, 32)])
        ok_level = np.zeros(n, bool)
        for li, (s, g) in enumerate(LEVELS):
            if lo[li] <= side < hi[li]:
                ok_level |= s_all == s
        rx = np.maximum(0.5 * s_all, 0.15 * w)
        ry = np.maximum(0.5 * s_all, 0.15 * h)
        pos = ok_level & (np.abs(cxs - gx) <= rx) & (np.abs(cys - gy) <= ry)
        # anchors that fall inside this face but are not its positives stay
        # negatives, except right around the centre on the other levels
        near = (~ok_level) & (np.abs(cxs - gx) <= 0.5 * s_all) & (np.abs(cys - gy) <= 0.5 * s_all)
        kind[near & (kind == 0)] = -1
        area = w * h
        take = pos & (area < best)
        best[take] = area
        kind[take] = 1
        ax, ay, s = ANCHORS[take, 0], ANCHORS[take, 1], ANCHORS[take, 2]
        tgt[take, 0] = gx / s - ax
        tgt[take, 1] = gy / s - ay
        tgt[take, 2] = np.log(w / s)
        tgt[take, 3] = np.log(h / s)
        tgt[take, 4] = 1
        tgt[take, 5] = 1
        if p is not None:
            for k in range(5):
                tgt[take, 6 + 2 * k] = p[k, 0] / s - ax
                tgt[take, 7 + 2 * k] = p[k, 1] / s - ay
            pmask[take] = 1
        else:
            pmask[take] = 0
    return tgt, kind, pmask


# ---------------------------------------------------------------- landmark

def compute_crop_box(box, frame_w, frame_h, margin=0.35):
    """The landmark detector's crop rule (f32 arithmetic, truncation)."""
    f = np.float32
    x0, y0, x1, y1 = [f(v) for v in box]
    s = f(1) + f(margin)
    bw = int(x1 - x0)
    bh = int(y1 - y0)
    cx = f(int(f(int(bw / 2) if bw >= 0 else -int(-bw / 2)) + x0))
    cy = f(int(f(int(bh / 2) if bh >= 0 else -int(-bh / 2)) + y0))
    hw = f(bw) * s * f(0.5)
    hh = f(bh) * s * f(0.5)
    cxp = max(int(cx - hw), 0)
    cyp = max(int(cy - hh), 0)
    right = min(int(hw + cx), frame_w - 1)
    bottom = min(int(hh + cy), frame_h - 1)
    cw = right - cxp + 1
    ch = bottom - cyp + 1
    if cw % 2:
        cw = cw + 1 if cxp + cw < frame_w else cw - 1
    if ch % 2:
        ch = ch + 1 if cyp + ch < frame_h else ch - 1
    return cxp, cyp, cw, ch


def covered_flags(conf):
    """The runtime's three covered tests on one face's 106 confidences."""
    return {"covered_40": int((conf < 0.8).sum()) > 40,
            "lip_covered": int((conf[84:104] < 0.8).sum()) >= 7,
            "face_covered": int((conf[:84] < 0.75).sum()) >= 55}


def rodrigues(v):
    return cv2.Rodrigues(np.asarray(v, np.float64).reshape(3, 1))[0]


def rvec_from(R):
    return cv2.Rodrigues(R)[0].ravel()


def confidence_targets(hidden):
    """Confidence labels of the 106 points from their hidden flags. A hidden
    point is 0. The visible ones stay 1 while little of the face is hidden,
    and fall to 0.5 as the hidden share grows from a fifth to 30 % of the
    points (a mask over the lower face hides 35-55 %): such a face is fitted
    from part of its features, and the effects treat it as covered as a
    whole, not just where the mask is."""
    share = float(np.mean(hidden))
    visible = 1.0 - 0.5 * min(1.0, max(0.0, (share - 0.2) / 0.1))
    return np.where(hidden, 0.0, visible).astype(np.float32)


# Landmark samples cut badly on purpose (a crop turned far or shifted off the
# face, as a tracker that lost its face would cut it) and crops of face-free
# photos: the confidences learn what a failed fit looks like.
MISFIT_SHARE = 0.2
FACE_FREE_SHARE = 0.05
# their points, often outside the crop, weigh less than those of a good crop
MISFIT_POINT_WEIGHT = 0.3
# shares of landmark samples cut from a small face and scaled up, and made grey
SMALL_FACE_SHARE = 0.12
GREY_SHARE = 0.1
TURNED_FACE_WEIGHT = 3.0


def yaw_degrees(R):
    """Turn about the face's vertical axis of a head rotation."""
    return math.degrees(math.atan2(-R[2, 0], math.hypot(R[2, 1], R[2, 2])))


class LandmarkSampler:
    def __init__(self, lab, store, split=0, seed=0, augment=True):
        self.lab, self.store, self.augment = lab, store, augment
        # faces whose mask state the labels do not know teach no confidences
        self.unknown = list(lab["mask_kinds"]).index("unknown")
        self.rng = random.Random(seed)
        self.idx = [k for k, fi in enumerate(lab["lmk_face"])
                    if lab["split"][lab["det_img"][fi]] == split and lab["lmk_flag"][k] > 0.5]
        self.flip = lab["flip"].astype(np.int64)
        self.rel = layout.unpack_points(lab["lmk_pts"])
        # turned faces are few in the labels: draw those turned by 25 degrees
        # or more three times as often
        yaw = [abs(yaw_degrees(rodrigues(lab["lmk_rvec"][k].astype(np.float64)))) for k in self.idx]
        self.weights = [TURNED_FACE_WEIGHT if y >= 25 else 1.0 for y in yaw]

    def face(self, k):
        lab = self.lab
        fi = lab["lmk_face"][k]
        b = lab["det_box"][fi]
        wh = b[2:] - b[:2]
        pts = self.rel[k] * wh + b[:2]
        cov = np.unpackbits(lab["lmk_cov"][k])[:106].astype(bool)
        return lab["det_img"][fi], pts, cov, lab["lmk_rvec"][k].astype(np.float64)

    def occlude(self, frame, pts, rng):
        """Paint a synthetic occluder; returns the (106,) covered flags."""
        h, w = frame.shape[:2]
        m = np.zeros((h, w), np.uint8)
        kind = rng.random()
        if kind < 0.55:
            # a mask over the lower face, its top edge between the nose tip
            # and the middle of the bridge
            top_i = rng.choice([53, 54, 54, 60])
            a, b = pts[0], pts[32]
            t = pts[top_i]
            poly = np.array([a + (t - (a + b) / 2) * 0.2, t + (t - pts[16]) * 0.05,
                             b + (t - (a + b) / 2) * 0.2]
                            + [pts[i] + (pts[i] - pts[54]) * 0.08 for i in range(32, -1, -1)], np.float32)
            cv2.fillPoly(m, [poly.astype(np.int32)], 1)
        else:
            c = pts[rng.randrange(106)]
            sz = np.ptp(pts[:106], 0) * rng.uniform(0.2, 0.6)
            ang = rng.uniform(0, 180)
            cv2.ellipse(m, (int(c[0]), int(c[1])), (int(sz[0] / 2) + 1, int(sz[1] / 2) + 1), ang, 0, 360, 1, -1)
        r = rng.random()
        if r < 0.4:
            col = np.array([rng.randrange(256) for _ in range(3)], np.uint8)
            fill = np.empty_like(frame)
            fill[:] = col
            if rng.random() < 0.5:
                fill = np.clip(fill.astype(np.int16) + np.random.randint(-20, 20, frame.shape), 0, 255).astype(np.uint8)
        else:
            src = decode(rng.choice(self.store["neg"])) if self.store["neg"] else frame[::-1]
            fill = cv2.resize(src, (w, h))
        sel = m.astype(bool)
        frame[sel] = fill[sel]
        q = np.clip(np.round(pts[:106]).astype(int), [0, 0], [w - 1, h - 1])
        return m[q[:, 1], q[:, 0]].astype(bool)

    def face_free(self):
        """A crop of a face-free photo: every confidence 0, no points."""
        rng = self.rng
        img = decode(rng.choice(self.store["neg"]))
        h, w = img.shape[:2]
        side = int(min(h, w) * rng.uniform(0.2, 1.0))
        x, y = rng.randrange(w - side + 1), rng.randrange(h - side + 1)
        crop = cv2.resize(img[y:y + side, x:x + side], (96, 96), interpolation=cv2.INTER_AREA)
        crop = i420_round_trip(color_jitter(crop, rng))
        return crop, np.zeros(560, np.float32), np.zeros(106, np.float32), np.zeros(3, np.float32), 0.0

    def sample(self, k=None):
        """(crop, points, confidence targets, rotation vector, face weight):
        the weight of the point and rotation losses, 0 for a face-free crop,
        whose points teach nothing."""
        rng = self.rng
        if k is None and self.augment and self.store["neg"] and rng.random() < FACE_FREE_SHARE:
            return self.face_free()
        if k is None:
            k = rng.choices(self.idx, self.weights)[0] if self.augment else rng.choice(self.idx)
        misfit = self.augment and rng.random() < MISFIT_SHARE
        ii, pts, cov, rvec = self.face(k)
        img = decode(self.store["img"][ii])
        R = rodrigues(rvec)
        bb = np.r_[pts[:106].min(0), pts[:106].max(0)]
        side = max(bb[2] - bb[0], bb[3] - bb[1])
        c = (bb[:2] + bb[2:]) / 2
        ang = rng.gauss(0, 15) if self.augment else 0.0
        ang = max(-45, min(45, ang))
        if misfit and rng.random() < 0.5:
            ang = rng.choice((-1, 1)) * rng.uniform(25, 80)
        zoom = min(1.0, 120.0 / side) if side > 120 else 1.0
        if self.augment:
            zoom *= rng.uniform(0.8, 1.05)
        fs = int(side * zoom * 2.6) + 2
        M = cv2.getRotationMatrix2D((float(c[0]), float(c[1])), ang, zoom)
        M[:, 2] += [fs / 2 - c[0], fs / 2 - c[1]]
        frame = cv2.warpAffine(img, M, (fs, fs), flags=cv2.INTER_LINEAR, borderValue=(0, 0, 0))
        p = pts @ M[:, :2].T + M[:, 2]
        A = M[:, :2] / zoom
        Rz = np.eye(3)
        Rz[:2, :2] = A
        R = Rz @ R
        if self.augment and rng.random() < 0.5:
            frame = frame[:, ::-1].copy()
            p[:, 0] = fs - 1 - p[:, 0]
            p = p[self.flip]
            cov = cov[self.flip[:106]]
            F = np.diag([-1.0, 1.0, 1.0])
            R = F @ R @ F
        occ = np.zeros(106, bool)
        if self.augment:
            frame = color_jitter(frame, rng)
            if rng.random() < LANDMARK_COLOURED_LIGHT_SHARE:
                # the points and confidences stay: coloured light hides nothing
                frame = coloured_light(frame, rng)
            if rng.random() < 0.35:
                occ = self.occlude(frame, p, rng)
            if rng.random() < 0.2:
                frame = cv2.GaussianBlur(frame, (0, 0), rng.uniform(0.5, 1.5))
            if rng.random() < GREY_SHARE:
                frame = grey(frame)
        box = np.r_[p[:106].min(0), p[:106].max(0)]
        if self.augment:
            w, h = box[2] - box[0], box[3] - box[1]
            sc = rng.uniform(0.92, 1.1)
            dx, dy = rng.gauss(0, 0.04) * w, rng.gauss(0, 0.04) * h
            if misfit and rng.random() < 0.7:
                a, r = rng.uniform(0, 2 * math.pi), rng.uniform(0.1, 0.45)
                dx, dy = math.cos(a) * r * w, math.sin(a) * r * h
                sc = math.exp(rng.uniform(math.log(0.7), math.log(1.6)))
            cx, cy = (box[0] + box[2]) / 2 + dx, (box[1] + box[3]) / 2 + dy
            box = np.array([cx - w * sc / 2, cy - h * sc / 2, cx + w * sc / 2, cy + h * sc / 2])
        conf = confidence_targets(cov | occ)
        if self.lab["lmk_kind"][k] == self.unknown:
            conf[:] = -1.0
        small = self.augment and rng.random() < SMALL_FACE_SHARE
        crop_in, lm, conf, rv = self.crop(frame, box, p, conf, R, small=small)
        return crop_in, lm, conf, rv, MISFIT_POINT_WEIGHT if misfit else 1.0

    def crop(self, frame, box, pts, conf, R, round_trip=None, small=False):
        fh, fw = frame.shape[:2]
        x, y, w, h = compute_crop_box(box, fw, fh)
        sub = frame[y:y + h, x:x + w]
        if small:
            # a face of 12-40 px in its frame, scaled up to the crop
            k = max(2, int(max(w, h) * self.rng.uniform(12, 40) / max(box[2] - box[0], box[3] - box[1], 1)))
            sub = cv2.resize(sub, (k, k), interpolation=cv2.INTER_AREA)
        crop = cv2.resize(sub, (96, 96), interpolation=cv2.INTER_LINEAR)
        rt = (self.rng.random() < 0.85) if round_trip is None else round_trip
        if rt:
            crop = i420_round_trip(crop)
        lm = ((pts - [x, y]) / [w, h]).astype(np.float32)
        return crop, lm.reshape(-1), conf.astype(np.float32), rvec_from(R).astype(np.float32)
