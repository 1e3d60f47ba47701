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
        xs, ls, cs, rs = [], [], [], []
        for _ in range(batch):
            x, lm, conf, rv = s.sample()
            xs.append(x)
            ls.append(lm)
            cs.append(conf)
            rs.append(rv)
        x = torch.from_numpy(np.stack(xs)).permute(0, 3, 1, 2).float() / 255.0
        return x, torch.from_numpy(np.stack(ls)), torch.from_numpy(np.stack(cs)), torch.from_numpy(np.stack(rs))
    return make


def loss_fn(net, batch):
    x, lm, conf, rv = batch
    c_logit, p, r = net.forward_raw(x)
    d = (p - lm).abs()
    # the 106 points carry most of what the effects read: weigh them double
    w = torch.ones(560)
    w[:212] = 2.0
    l_pts = (d * w).mean() * 20.0
    # a target of -1 marks a face whose confidences the labels do not know
    known = (conf >= 0).float()
    l_conf = (F.binary_cross_entropy_with_logits(c_logit, conf.clamp(min=0), reduction="none") * known).sum() \
        / known.sum().clamp(min=1) * 0.5
    l_rvec = F.smooth_l1_loss(r, rv, beta=0.05) * 2.0
    loss = l_pts + l_conf + l_rvec
    return loss, {"pts": l_pts.detach(), "conf": l_conf.detach(), "rvec": l_rvec.detach()}


def rvec_loss_fn(net, batch):
    x, _, _, rv = batch
    with torch.no_grad():
        f = net.features(x)
    l_rvec = F.smooth_l1_loss(net.fc_rvec(f).flatten(1), rv, beta=0.05) * 2.0
    return l_rvec, {"rvec": l_rvec.detach()}


def freeze_all_but_rvec(net):
    net.eval()
    net.fc_rvec.train()
    for name, p in net.named_parameters():
        p.requires_grad_(name.startswith("fc_rvec."))


def main():
    a = trainer.parse("landmark", {"batch": 48, "lr": 2e-3},
                      extra=[("--rvec-only", int, 0, "1: train only the rotation layer (see above)")])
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
        trainer.train("face_landmark", a, net, make_batch_fn(lab, store, a.batch), loss_fn)


def mean_landmarks(lab):
    s = data.LandmarkSampler(lab, {"img": None, "neg": []}, 0, augment=False)
    rel = s.rel[s.idx].reshape(len(s.idx), -1)
    # crop = box x 1.35 about its centre: box-relative u -> crop (u - 0.5) / 1.35 + 0.5
    return ((rel.mean(0) - 0.5) / 1.35 + 0.5).astype(np.float32)


if __name__ == "__main__":
    main()
