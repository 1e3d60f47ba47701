"""Trains the landmark network from the labels.

  /usr/bin/python3 train_landmark.py --until 06:50 [--resume] [--threads 6]
  /usr/bin/python3 train_landmark.py --resume --fit --rvec-only ...   # the rotation output alone

--rvec-only trains the rotation layer on a frozen network (BatchNorm
statistics included), so points and confidences stay exactly as they were:
for relabelled rotation vectors.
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


def make_batch_fn(lab, store, batch):
    samplers = {}

    def make(i):
        if i not in samplers:
            samplers[i] = data.LandmarkSampler(lab, store, 0, seed=2000 + i + int.from_bytes(os.urandom(2), "little"))
        s = samplers[i]
        xs, ls, cs, rs, ws = [], [], [], [], []
        for _ in range(batch):
            x, lm, conf, rv, wf = s.sample()
            xs.append(x)
            ls.append(lm)
            cs.append(conf)
            rs.append(rv)
            ws.append(wf)
        x = torch.from_numpy(np.stack(xs)).permute(0, 3, 1, 2).float() / 255.0
        return (x, torch.from_numpy(np.stack(ls)), torch.from_numpy(np.stack(cs)), torch.from_numpy(np.stack(rs)),
                torch.tensor(ws, dtype=torch.float32))
    return make


# A point whose fit is off by up to FIT_GOOD of the eye distance is a good
# fit; from FIT_BAD on it is a failed one and its confidence should read 0.
FIT_GOOD = 0.08
FIT_BAD = 0.2


def fit_quality(p, lm, face):
    """(N, 106) in 0..1 from the network's own points against the true ones,
    so the confidences say how well the fit holds, not only what is covered."""
    with torch.no_grad():
        pp = p.view(-1, 280, 2)[:, :106]
        tt = lm.view(-1, 280, 2)[:, :106]
        d = (tt[:, 66] - tt[:, 79]).norm(dim=1).clamp(min=1e-3)
        e = (pp - tt).norm(dim=2) / d[:, None]
        q = ((FIT_BAD - e) / (FIT_BAD - FIT_GOOD)).clamp(0, 1)
        return q * face[:, None]


def make_loss(rvec_weight, quality):
    return lambda net, batch: loss_fn(net, batch, rvec_weight, quality)


def loss_fn(net, batch, rvec_weight=2.0, quality=True):
    x, lm, conf, rv, face = batch
    c_logit, p, r = net.forward_raw(x)
    n_face = face.sum().clamp(min=1)
    d = (p - lm).abs() * face[:, None]
    # the 106 points carry most of what the effects read: weigh them double
    w = torch.ones(560)
    w[:212] = 2.0
    l_pts = (d * w).sum() / (n_face * 560) * 20.0
    if quality:
        # a known target is lowered where the fit is off (face-free crops: 0)
        conf = torch.where(conf >= 0, torch.minimum(conf, fit_quality(p, lm, (face > 0).float())), conf)
    # a target of -1 marks a face whose confidences the labels do not know
    known = (conf >= 0).float()
    l_conf = (F.binary_cross_entropy_with_logits(c_logit, conf.clamp(min=0), reduction="none") * known).sum() \
        / known.sum().clamp(min=1) * 0.5
    l_rvec = (F.smooth_l1_loss(r, rv, beta=0.05, reduction="none").mean(1) * face).sum() / n_face * rvec_weight
    loss = l_pts + l_conf + l_rvec
    return loss, {"pts": l_pts.detach(), "conf": l_conf.detach(), "rvec": l_rvec.detach()}


def rvec_loss_fn(net, batch):
    x, _, _, rv, face = batch
    with torch.no_grad():
        f = net.features(x)
    l_rvec = F.smooth_l1_loss(net.fc_rvec(f).flatten(1), rv, beta=0.05, reduction="none").mean(1)
    l_rvec = (l_rvec * face).sum() / face.sum().clamp(min=1) * 2.0
    return l_rvec, {"rvec": l_rvec.detach()}


def freeze_all_but_rvec(net):
    net.eval()
    net.fc_rvec.train()
    for name, p in net.named_parameters():
        p.requires_grad_(name.startswith("fc_rvec."))


def main():
    a = trainer.parse("landmark", {"batch": 48, "lr": 2e-3},
                      extra=[("--rvec-only", int, 0, "1: train only the rotation layer (see above)"),
                             ("--rvec-weight", float, 2.0, "weight of the rotation loss"),
                             ("--fit-quality", int, 1, "1: confidences also learn how well the fit holds")])
    lab = data.load_labels()
    store = data.image_store(lab["files"])
    net = models.LandmarkNet()
    with torch.no_grad():
        net.fc_landmark.bias.copy_(torch.from_numpy(mean_landmarks(lab)))
        net.fc_landmark.weight.mul_(0.1)
        net.fc_conf.bias.fill_(2.0)
    if a.rvec_only:
        trainer.train("face_landmark", a, net, make_batch_fn(lab, store, a.batch), rvec_loss_fn,
                      frozen=freeze_all_but_rvec)
    else:
        trainer.train("face_landmark", a, net, make_batch_fn(lab, store, a.batch),
                      make_loss(a.rvec_weight, bool(a.fit_quality)))


def mean_landmarks(lab):
    s = data.LandmarkSampler(lab, {"img": None, "neg": []}, 0, augment=False)
    rel = s.rel[s.idx].reshape(len(s.idx), -1)
    # crop = box x 1.35 about its centre: box-relative u -> crop (u - 0.5) / 1.35 + 0.5
    return ((rel.mean(0) - 0.5) / 1.35 + 0.5).astype(np.float32)


if __name__ == "__main__":
    main()
