"""Shared training loop: resumable checkpoints, a wall-clock time box, EMA.

A run stops by itself at --until (UTC, HH:MM) or after --minutes, writing a
checkpoint; --resume continues from runs/<model>/last.pt, or from the
committed checkpoints/<model>.pt when there is no local one. The learning
rate follows a cosine over --iters iterations; when --iters is 0 the first
run sizes it to the time it has, and then also never runs ahead of the clock
(the cosine follows the share of the time box used when that is larger).
--extend N adds N iterations (a new cosine from the current learning rate)
to a finished schedule; --fit does the same with as many iterations as the
time box holds. --restart-lr R starts that new cosine at R instead (a warm
restart, after the same warm-up).
"""
import argparse
import copy
import datetime as dt
import os
import queue
import threading
import time

import torch

HERE = os.path.dirname(os.path.abspath(__file__))


def parse(desc, defaults, extra=()):
    """extra: (flag, type, default, help) options of one trainer."""
    ap = argparse.ArgumentParser(description=desc)
    ap.add_argument("--threads", type=int, default=6)
    ap.add_argument("--batch", type=int, default=defaults["batch"])
    ap.add_argument("--lr", type=float, default=defaults["lr"])
    ap.add_argument("--iters", type=int, default=0)
    ap.add_argument("--extend", type=int, default=0)
    ap.add_argument("--fit", action="store_true",
                    help="on resume: a new cosine from the current rate, sized to the time box")
    ap.add_argument("--until", default="")
    ap.add_argument("--minutes", type=float, default=0)
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--loaders", type=int, default=2)
    ap.add_argument("--loader-processes", type=int, default=0,
                    help="1: the batch makers are processes rather than threads")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--restart-lr", type=float, default=0,
                    help="with --fit or --extend: start the new cosine at this rate")
    for flag, typ, default, hlp in extra:
        ap.add_argument(flag, type=typ, default=default, help=hlp)
    return ap.parse_args()


def deadline(a):
    ends = []
    now = time.time()
    if a.minutes:
        ends.append(now + a.minutes * 60)
    if a.until:
        h, m = [int(v) for v in a.until.split(":")]
        t = dt.datetime.now(dt.timezone.utc).replace(hour=h, minute=m, second=0, microsecond=0)
        if t.timestamp() < now:
            t += dt.timedelta(days=1)
        ends.append(t.timestamp())
    return min(ends) if ends else float("inf")


def _drain_and_join(q, workers):
    """Empties the queue until every worker, blocked on a full queue or
    finishing its batch, has ended."""
    for w in workers:
        while w.is_alive():
            try:
                q.get_nowait()
            except queue.Empty:
                pass
            except (OSError, EOFError):
                pass   # a batch whose maker has already gone: dropped
            w.join(timeout=0.1)


class Prefetch:
    """Batches made by background threads (OpenCV releases the GIL)."""

    def __init__(self, make_batch, n, depth=6):
        self.q = queue.Queue(depth)
        self.stop = False
        self.ts = [threading.Thread(target=self.run, args=(make_batch, i), daemon=True) for i in range(n)]
        for t in self.ts:
            t.start()

    def run(self, make_batch, i):
        while not self.stop:
            self.q.put(make_batch(i))

    def get(self):
        return self.q.get()

    def close(self):
        """Lets every maker finish its batch and end, so the process exits
        with no thread still inside OpenCV."""
        self.stop = True
        _drain_and_join(self.q, self.ts)


def _fill(make_batch, i, q, stop):
    import cv2
    torch.set_num_threads(1)
    cv2.setNumThreads(1)
    while not stop.is_set():
        b = make_batch(i)
        while not stop.is_set():
            try:
                q.put(b, timeout=0.5)
                break
            except queue.Full:
                pass


class ProcessPrefetch:
    """Batches made by forked worker processes, for samplers whose Python
    work holds the GIL; the batches' tensors travel in shared memory."""

    def __init__(self, make_batch, n, depth=8):
        import torch.multiprocessing as tmp
        ctx = tmp.get_context("fork")
        self.q = ctx.Queue(depth)
        self.stop = ctx.Event()
        self.ps = [ctx.Process(target=_fill, args=(make_batch, i, self.q, self.stop), daemon=True) for i in range(n)]
        for p in self.ps:
            p.start()

    def get(self):
        return self.q.get()

    def close(self):
        self.stop.set()
        _drain_and_join(self.q, self.ps)


def save(path, state):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    torch.save(state, tmp)
    os.replace(tmp, path)


def train(name, a, net, make_batch, loss_fn, log_every=50, ckpt_every_s=600, frozen=None):
    """frozen(net), when given, marks the parts that stay as loaded: it runs
    after the checkpoint is read and again after every switch to train mode."""
    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    run_dir = os.path.join(HERE, "runs", name)
    last = os.path.join(run_dir, "last.pt")
    committed = os.path.join(HERE, "checkpoints", name + ".pt")
    opt = torch.optim.AdamW(net.parameters(), lr=a.lr, weight_decay=1e-4)
    ema = copy.deepcopy(net).eval()
    it, total, lr0, it0 = 0, a.iters, a.lr, 0
    warm = True
    end = deadline(a)
    if a.resume:
        src = last if os.path.exists(last) else committed
        st = torch.load(src, map_location="cpu")
        net.load_state_dict(st["model"] if "model" in st else st["ema"])
        ema.load_state_dict(st["ema"])
        if "opt" in st:
            opt.load_state_dict(st["opt"])
            for g in opt.param_groups:
                for p in g["params"]:
                    s = opt.state.get(p, {})
                    for k in ("exp_avg", "exp_avg_sq"):
                        if k in s:
                            s[k] = s[k].float()
        it, total, lr0, it0 = st["iter"], st["total"], st["lr0"], st.get("it0", 0)
        warm = st.get("warm", it0 == 0)
        print("resumed from", src, "at", it, "of", total, flush=True)
        if a.extend or a.fit:
            lr0 = a.restart_lr if a.restart_lr else lr_at(it, it0, total, lr0, warm=warm)
            warm = bool(a.restart_lr)
            it0, total = it, (it + a.extend if a.extend else 0)
    for p in ema.parameters():
        p.requires_grad_(False)
    if frozen:
        frozen(net)
    pf = (ProcessPrefetch if a.loader_processes else Prefetch)(make_batch, a.loaders)
    t_start = time.time()
    t_ckpt = t_start
    sized = total > 0
    # a run that sizes its own schedule also decays with the clock, so the
    # rate is low when the time box ends it, however busy the machine was
    timed = not sized and end < float("inf")
    t_run0 = time.time()
    run_losses = {}
    net.train()
    if frozen:
        frozen(net)

    def state():
        return {"model": net.state_dict(), "ema": ema.state_dict(), "opt": opt.state_dict(),
                "iter": it, "total": total, "lr0": lr0, "it0": it0, "warm": warm}

    while True:
        if not sized and it - it0 == 20:
            t_size = time.time()
        if not sized and it - it0 == 80:
            # timed after a warm-up, so the schedule fits the time box
            per = (time.time() - t_size) / 60
            total = it + int((end - time.time()) / per * 0.97) if end < float("inf") else 20000
            sized = True
            print("sized schedule: %d iterations, %.2f s each" % (total, per), flush=True)
        if sized and it >= total:
            break
        if time.time() > end:
            print("time box reached at iteration", it, flush=True)
            break
        lr = lr_at(it, it0, total if sized else 10 ** 9, lr0, warm=warm)
        if timed:
            lr = min(lr, lr_at(it, it0, total, lr0, (time.time() - t_run0) / (end - t_run0), warm))
        for g in opt.param_groups:
            g["lr"] = lr
        batch = pf.get()
        loss, parts = loss_fn(net, batch)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 10.0)
        opt.step()
        d = min(0.999, (1 + it) / (10 + it))
        with torch.no_grad():
            for pe, pn in zip(ema.state_dict().values(), net.state_dict().values()):
                if frozen and torch.equal(pe, pn):
                    continue   # a frozen tensor: averaging would only add rounding
                if pe.dtype.is_floating_point:
                    pe.mul_(d).add_(pn.detach(), alpha=1 - d)
                else:
                    pe.copy_(pn)
        it += 1
        for k, v in parts.items():
            run_losses[k] = run_losses.get(k, 0.0) + float(v)
        if it % log_every == 0:
            msg = " ".join("%s %.4f" % (k, v / log_every) for k, v in run_losses.items())
            print("it %d/%s lr %.2e %s (%.1fs)" % (it, total if sized else "?", lr, msg, time.time() - t_start), flush=True)
            run_losses = {}
        if time.time() - t_ckpt > ckpt_every_s:
            save(last, state())
            t_ckpt = time.time()
    # saved before the batch makers stop, so a fault while they end loses nothing
    save(last, state())
    print("saved", last, "iteration", it, flush=True)
    pf.close()
    return ema


def lr_at(it, it0, total, lr0, frac=None, warm=True):
    """A cosine from lr0 to 2 % of it over the schedule (or over frac, the
    share of the time box used), after a warm-up when the schedule has one."""
    import math
    steps = 300
    if warm and it - it0 < steps:
        return lr0 * (it - it0 + 1) / steps
    span = max(1, total - it0)
    p = (it - it0) / span if frac is None else frac
    return lr0 * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * min(1.0, max(0.0, p)))))


def compact_checkpoint(name, dest=None, half=False):
    """checkpoints/<name>.pt (or dest), small enough to commit: the averaged
    weights (float32, or float16 with half), the optimizer moments (bfloat16)
    and the schedule counters."""
    st = torch.load(os.path.join(HERE, "runs", name, "last.pt"), map_location="cpu")
    del st["model"]   # resumes from the averaged weights
    if half:
        st["ema"] = {k: v.half() if v.is_floating_point() else v for k, v in st["ema"].items()}
    for s in st["opt"]["state"].values():
        for k in ("exp_avg", "exp_avg_sq"):
            if k in s:
                s[k] = s[k].to(torch.bfloat16)
    save(dest or os.path.join(HERE, "checkpoints", name + ".pt"), st)


# an unfinished run's checkpoint, committed so that a later session resumes it
# (copied to runs/<name>/last.pt); the shipped weights' own stays in checkpoints/
RUNNING = os.path.join(HERE, "checkpoints", "running")


def keep_running(name):
    compact_checkpoint(name, os.path.join(RUNNING, name + ".pt"), half=(name == "face_landmark"))
