"""Trains the face detector network from the labels.

  /usr/bin/python3 train_detector.py --until 06:50 [--resume] [--threads 6]
      [--pos-weight W]   weight of the positive anchors in the two score losses
      [--neg-class-weight W]   weight of the negative anchors in the class loss
"""
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import models  # noqa: E402
import trainer  # noqa: E402

ANCH = torch.from_numpy(data.ANCHORS)


def make_batch_fn(lab, store, batch):
    samplers = {}

    def make(i):
        if i not in samplers:
            samplers[i] = data.DetectorSampler(lab, store, 0, seed=1000 + i + int.from_bytes(os.urandom(2), "little"))
        s = samplers[i]
        xs, ts, ks, ps = [], [], [], []
        for _ in range(batch):
            img, faces, ign = s.sample()
            t, k, p = data.detector_targets(faces, ign)
            xs.append(img)
            ts.append(t)
            ks.append(k)
            ps.append(p)
        x = torch.from_numpy(np.stack(xs)).permute(0, 3, 1, 2).float() / 255.0
        return x, torch.from_numpy(np.stack(ts)), torch.from_numpy(np.stack(ks)), torch.from_numpy(np.stack(ps))
    return make


def boxes_from(r, anch):
    s = anch[:, 2]
    cx = (r[..., 0] + anch[:, 0]) * s
    cy = (r[..., 1] + anch[:, 1]) * s
    w = torch.exp(r[..., 2].clamp(-6, 6)) * s
    h = torch.exp(r[..., 3].clamp(-6, 6)) * s
    return torch.stack([cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2], -1)


def giou(a, b):
    ix0 = torch.max(a[:, 0], b[:, 0])
    iy0 = torch.max(a[:, 1], b[:, 1])
    ix1 = torch.min(a[:, 2], b[:, 2])
    iy1 = torch.min(a[:, 3], b[:, 3])
    inter = (ix1 - ix0).clamp(min=0) * (iy1 - iy0).clamp(min=0)
    aa = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    ab = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    union = aa + ab - inter + 1e-6
    iou = inter / union
    cx0 = torch.min(a[:, 0], b[:, 0])
    cy0 = torch.min(a[:, 1], b[:, 1])
    cx1 = torch.max(a[:, 2], b[:, 2])
    cy1 = torch.max(a[:, 3], b[:, 3])
    c = (cx1 - cx0) * (cy1 - cy0) + 1e-6
    return iou - (c - union) / c, iou


def make_loss(pos_weight, neg_class_weight):
    return lambda net, batch: loss_fn(net, batch, pos_weight, neg_class_weight)


def loss_fn(net, batch, pos_weight=1.0, neg_class_weight=0.1):
    x, tgt, kind, pmask = batch
    raw = models.FaceNet.rows(net.head_raw(x), sigmoid=False)      # (N, 1344, 16)
    pos = kind == 1
    valid = kind >= 0
    npos = max(1, int(pos.sum()))
    # objectness over every anchor that is not ignored
    obj_t = pos.float()
    w_obj = pos_weight * pos.float() + (valid & ~pos).float()
    l_obj = (F.binary_cross_entropy_with_logits(raw[..., 4], obj_t, reduction="none") * w_obj).sum() / npos
    # face class: positives towards 1, negatives more gently towards 0
    w_cls = pos_weight * pos.float() + neg_class_weight * (valid & ~pos).float()
    l_cls = (F.binary_cross_entropy_with_logits(raw[..., 5], obj_t, reduction="none") * w_cls).sum() / npos
    rp = raw[pos]
    tp = tgt[pos]
    ap = ANCH.expand(x.shape[0], -1, -1)[pos]
    if rp.shape[0]:
        pb = boxes_from(rp, ap)
        tb = boxes_from(tp, ap)
        g, _ = giou(pb, tb)
        l_box = (1 - g).mean() * 5.0
        l_l1 = (rp[:, :4] - tp[:, :4]).abs().mean()
        pm = pmask[pos]
        l_pts = ((rp[:, 6:] - tp[:, 6:]).abs().mean(1) * pm).sum() / max(1.0, float(pm.sum()))
    else:
        l_box = l_l1 = l_pts = raw.sum() * 0
    loss = l_obj + l_cls + l_box + l_l1 + l_pts
    return loss, {"obj": l_obj.detach(), "cls": l_cls.detach(), "giou": l_box.detach(),
                  "l1": l_l1.detach(), "pts": l_pts.detach(), "npos": torch.tensor(npos / x.shape[0])}


def main():
    a = trainer.parse("face detector", {"batch": 32, "lr": 4e-3},
                      [("--pos-weight", float, 1.0, "weight of positive anchors in the score losses"),
                       ("--neg-class-weight", float, 0.1, "weight of negative anchors in the class loss")])
    lab = data.load_labels()
    store = data.image_store(lab["files"])
    net = models.FaceNet()
    # start objectness and class low so early training is not swamped
    with torch.no_grad():
        for m in list(net.obj_preds) + list(net.cls_preds):
            m.bias.fill_(-4.0)
    ema = trainer.train("face_detector", a, net, make_batch_fn(lab, store, a.batch), make_loss(a.pos_weight, a.neg_class_weight))
    del ema


if __name__ == "__main__":
    main()
