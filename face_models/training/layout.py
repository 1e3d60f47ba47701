"""Point layout: the 106 + 174 points as curves over the 468-point teacher mesh.

Every group is a polyline through mesh vertices, resampled by arc length, so
points sit evenly along the curve. "Left" is the image left (the subject's
right side on a frontal face). See README.md for the picture.

106-point set
  0-32    face contour from the image-left end (eye level) over the chin (16)
          to the image-right end (32)
  33-41   left brow: 33 outer end, 34-37 upper edge outer to inner,
          38-41 lower edge inner to outer
  42-50   right brow: 42-45 upper edge inner to outer, 46 outer end,
          47-50 lower edge outer to inner
  51-54   nose bridge, nasion (51) to nose tip (54)
  55-59   left side of the nose, top to nostril; 60 below the nose (subnasale);
  61-65   right side of the nose, nostril to top
  66-73   left eye: 66 left corner, 67-69 upper lid, 70 right corner,
          71-73 lower lid right to left; 74 left eye centre
  75-82   right eye, same order; 83 right eye centre
  84-95   outer lips: 84 left corner, 85-89 upper, 90 right corner,
          91-95 lower right to left
  96-103  inner lips: 96 left corner, 97-99 upper, 100 right corner,
          101-103 lower right to left
  104,105 left and right pupil
174-point set (numbers as in the 280-point list)
  106-118 left brow: 106 inner end, 107-112 upper edge inner to outer,
          113-118 lower edge inner to outer
  119-131 right brow, same order
  132-153 left eye: 132 left corner, 133-142 upper lid, 143 right corner,
          144-153 lower lid right to left
  154-175 right eye, same order
  176-200 upper face outline from the contour's right end over the forehead
          to its left end
  201-207 nose bridge, dense; 208-215 nostril arc, left wing to right wing
  216-279 lips (local k = index - 216): 0-14 outer upper lip, 15-29 inner
          upper lip, 30-44 inner lower lip, 45-59 outer lower lip (all left
          to right), 60 and 61 outer corners, 62 and 63 inner corners
"""
import numpy as np

# mesh polylines (vertex numbers of the 468-point mesh)
CONTOUR_L = [127, 234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152]
CONTOUR_R = [356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152]
BROW_L_UP = [70, 63, 105, 66, 107]        # outer -> inner
BROW_L_LO = [46, 53, 52, 65, 55]
BROW_R_UP = [300, 293, 334, 296, 336]     # outer -> inner
BROW_R_LO = [276, 283, 282, 295, 285]
BRIDGE = [168, 6, 197, 195, 5, 4, 1]
NOSE_L = [122, 129, 48, 64, 98]           # top -> nostril
NOSE_R = [351, 358, 278, 294, 327]
SUBNASALE = 2
NOSTRIL_ARC = [48, 64, 98, 97, 2, 326, 327, 294, 278]
EYE_L_UP = [33, 246, 161, 160, 159, 158, 157, 173, 133]
EYE_L_LO = [33, 7, 163, 144, 145, 153, 154, 155, 133]
EYE_R_UP = [362, 398, 384, 385, 386, 387, 388, 466, 263]
EYE_R_LO = [362, 382, 381, 380, 374, 373, 390, 249, 263]
LIP_O_UP = [61, 185, 40, 39, 37, 0, 267, 269, 270, 409, 291]
LIP_O_LO = [61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291]
LIP_I_UP = [78, 191, 80, 81, 82, 13, 312, 311, 310, 415, 308]
LIP_I_LO = [78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308]
UPPER_FACE = [356, 389, 251, 284, 332, 297, 338, 10, 109, 67, 103, 54, 21, 162, 127]

# mesh vertices that move little with expression: used to fit head rotation
RIGID = [33, 133, 362, 263, 168, 6, 197, 195, 1, 2, 127, 356, 234, 454, 10,
         70, 300, 107, 336, 122, 351, 98, 327]

# mesh vertices whose mean is the mouth centre (lip corners, inner lip
# middles): with the eye corners it gives the face's vertical axis
MOUTH = [61, 291, 13, 14]
EYE_CORNERS = [33, 133, 362, 263]

REGIONS = {
    "contour": list(range(0, 33)),
    "brows": list(range(33, 51)),
    "nose": list(range(51, 66)),
    "eyes": list(range(66, 84)) + [104, 105],
    "lips": list(range(84, 104)),
}


def resample(pts, t):
    """Points at arc-length fractions t (0..1) along the polyline pts (N, D)."""
    seg = np.linalg.norm(np.diff(pts[:, :2], axis=0), axis=1)
    cum = np.concatenate([[0], np.cumsum(seg)])
    total = cum[-1] if cum[-1] > 0 else 1.0
    out = []
    for f in np.atleast_1d(t):
        d = f * total
        i = int(np.clip(np.searchsorted(cum, d, side="right") - 1, 0, len(seg) - 1))
        u = (d - cum[i]) / seg[i] if seg[i] > 0 else 0.0
        out.append(pts[i] + (pts[i + 1] - pts[i]) * u)
    return np.asarray(out)


def mesh_to_points(mesh):
    """(468, 3) mesh -> (280, 2) points in the same pixel frame."""
    m = np.asarray(mesh, np.float64)
    P = lambda idx: m[idx, :2]  # noqa: E731
    R = lambda idx, t: resample(P(idx), t)  # noqa: E731
    pts = np.zeros((280, 2))
    pts[0:17] = R(CONTOUR_L, np.linspace(0, 1, 17))
    pts[16:33] = R(CONTOUR_R, np.linspace(1, 0, 17))
    el = (P(70) + P(46)) / 2
    er = (P(300) + P(276)) / 2
    lu = np.vstack([el, P(BROW_L_UP[1:])])
    ll = np.vstack([el, P(BROW_L_LO[1:])])
    pts[33:38] = resample(lu, np.linspace(0, 1, 5))
    pts[38:42] = resample(ll, [1.0, 0.75, 0.5, 0.25])
    ru = np.vstack([P(BROW_R_UP[::-1][:-1]), er])             # inner -> outer end
    rl = np.vstack([er, P(BROW_R_LO[1:])])                    # outer end -> inner
    pts[42:47] = resample(ru, np.linspace(0, 1, 5))
    pts[47:51] = resample(rl, [0.25, 0.5, 0.75, 1.0])
    pts[51:55] = R(BRIDGE, np.linspace(0, 1, 4))
    pts[55:60] = R(NOSE_L, np.linspace(0, 1, 5))
    pts[60] = P(SUBNASALE)
    pts[61:66] = R(NOSE_R, np.linspace(1, 0, 5))
    for base, up, lo in ((66, EYE_L_UP, EYE_L_LO), (75, EYE_R_UP, EYE_R_LO)):
        pts[base:base + 5] = R(up, np.linspace(0, 1, 5))
        pts[base + 5:base + 8] = R(lo, [0.75, 0.5, 0.25])
        ring = np.vstack([R(up, np.linspace(0, 1, 9)), R(lo, np.linspace(0, 1, 9)[1:-1])])
        pts[base + 8] = ring.mean(0)
    pts[84:91] = R(LIP_O_UP, np.linspace(0, 1, 7))
    pts[91:96] = R(LIP_O_LO, [5 / 6, 4 / 6, 3 / 6, 2 / 6, 1 / 6])
    pts[96:101] = R(LIP_I_UP, np.linspace(0, 1, 5))
    pts[101:104] = R(LIP_I_LO, [0.75, 0.5, 0.25])
    # pupils: centre of the lid ring (the mesh has no iris)
    pts[104] = pts[74]
    pts[105] = pts[83]
    # 174-point set
    t6 = np.arange(1, 7) / 6
    il = (P(107) + P(55)) / 2
    ir = (P(336) + P(285)) / 2
    pts[106] = il
    pts[107:113] = resample(np.vstack([il, P(BROW_L_UP[::-1])]), t6)
    pts[113:119] = resample(np.vstack([il, P(BROW_L_LO[::-1])]), t6)
    pts[119] = ir
    pts[120:126] = resample(np.vstack([ir, P(BROW_R_UP[::-1])]), t6)
    pts[126:132] = resample(np.vstack([ir, P(BROW_R_LO[::-1])]), t6)
    t10 = np.arange(1, 11) / 11
    for base, up, lo in ((132, EYE_L_UP, EYE_L_LO), (154, EYE_R_UP, EYE_R_LO)):
        pts[base] = P(up[0])
        pts[base + 1:base + 11] = R(up, t10)
        pts[base + 11] = P(up[-1])
        pts[base + 12:base + 22] = R(lo, t10[::-1])
    pts[176:201] = R(UPPER_FACE, np.linspace(0, 1, 27)[1:-1])
    pts[201:208] = P(BRIDGE)
    pts[208:216] = R(NOSTRIL_ARC, np.linspace(0, 1, 8))
    t15 = np.arange(1, 16) / 16
    L = 216
    pts[L + 0:L + 15] = R(LIP_O_UP, t15)
    pts[L + 15:L + 30] = R(LIP_I_UP, t15)
    pts[L + 30:L + 45] = R(LIP_I_LO, t15)
    pts[L + 45:L + 60] = R(LIP_O_LO, t15)
    pts[L + 60] = P(61)
    pts[L + 61] = P(291)
    pts[L + 62] = P(78)
    pts[L + 63] = P(308)
    return pts.astype(np.float32)


def five_points(pts):
    """Detector points: left eye, right eye, nose tip, left and right mouth corner."""
    return np.stack([pts[104], pts[105], pts[54], pts[84], pts[90]])


def flip_permutation():
    """perm[i] = the point that point i becomes in the mirrored face."""
    pairs = [(i, 32 - i) for i in range(16)]
    pairs += [(33, 46), (34, 45), (35, 44), (36, 43), (37, 42), (38, 50), (39, 49), (40, 48), (41, 47)]
    pairs += [(55, 65), (56, 64), (57, 63), (58, 62), (59, 61)]
    pairs += [(66, 79), (67, 78), (68, 77), (69, 76), (70, 75), (71, 82), (72, 81), (73, 80), (74, 83)]
    pairs += [(84, 90), (85, 89), (86, 88), (91, 95), (92, 94), (96, 100), (97, 99), (101, 103), (104, 105)]
    pairs += [(106 + k, 119 + k) for k in range(13)]
    pairs += [(132 + j, 165 - j) for j in range(12)]
    pairs += [(144 + i, 175 - i) for i in range(10)]
    pairs += [(176 + i, 200 - i) for i in range(12)]
    pairs += [(208 + i, 215 - i) for i in range(4)]
    L = 216
    for a, n in ((0, 15), (15, 15), (30, 15), (45, 15)):
        pairs += [(L + a + k, L + a + n - 1 - k) for k in range(n // 2)]
    pairs += [(L + 60, L + 61), (L + 62, L + 63)]
    perm = np.arange(280)
    for a, b in pairs:
        perm[a], perm[b] = b, a
    return perm


def pack_points(rel):
    """(N, 280, 2) box-relative points -> int16 deltas along the point order
    (1/2048 of the box; neighbours are close, so they compress well)."""
    q = np.round(np.asarray(rel, np.float64) * 2048).astype(np.int32)
    d = q.copy()
    d[:, 1:] = q[:, 1:] - q[:, :-1]
    return d.astype(np.int16)


def unpack_points(d):
    return np.cumsum(d.astype(np.int32), axis=1).astype(np.float32) / 2048
