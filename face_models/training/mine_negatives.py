"""Finds the training negatives the detector in training fires on, so the
sampler can draw them more often (hard-negative mining). Only the negatives
training may use are read; the held-out packages never are.

  /usr/bin/python3 mine_negatives.py [--score 0.3]   # -> cache/hard_negatives.json
"""
import argparse
import json
import os
import sys

import cv2
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
import evaluate  # noqa: E402
import export  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--score", type=float, default=0.3)
    ap.add_argument("--source", default="runs", choices=["runs", "checkpoints"])
    a = ap.parse_args()
    torch.set_num_threads(2)
    net = export.fold_into(export.load_net("face_detector", a.source)[0])
    hard = []
    for i, p in enumerate(data.negative_paths()):
        img = cv2.imread(p)
        if img is None:
            continue
        if evaluate.detect(net, img, a.score)[0]:
            hard.append(data.negative_name(p))
    with open(data.HARD_NEGATIVES, "w") as f:
        json.dump(hard, f, indent=1)
    print(len(hard), "hard negatives of", len(data.negative_paths()))


if __name__ == "__main__":
    main()
