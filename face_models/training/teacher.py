"""Python side of the teacher server (teacher_server.js, run with node)."""
import json
import os
import subprocess

import numpy as np

import pool_image

HERE = os.path.dirname(os.path.abspath(__file__))
ULFD_DIR = os.path.join(pool_image.DATA, "ulfd")


class Teacher:
    def __init__(self, ulfd=True):
        env = dict(os.environ)
        if ulfd:
            env["ULFD_MODEL"] = os.path.join(ULFD_DIR, "version-RFB-640.onnx")
        self.p = subprocess.Popen(["node", os.path.join(HERE, "teacher_server.js")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        hello = json.loads(self.p.stdout.readline())
        assert hello.get("ready"), hello

    def _ask(self, header, data):
        self.p.stdin.write((json.dumps(header) + "\n").encode())
        self.p.stdin.write(np.ascontiguousarray(data, np.uint8).tobytes())
        self.p.stdin.flush()
        line = self.p.stdout.readline()
        if not line:
            raise RuntimeError("teacher server died")
        return json.loads(line)

    def blaze(self, rgb256):
        """rgb256: (N,256,256,3) RGB -> (N, 896, 17) raw rows."""
        return np.asarray(self._ask({"op": "blaze", "n": len(rgb256)}, rgb256), np.float32)

    def mesh(self, rgb192):
        """rgb192: (N,192,192,3) RGB -> (N,468,3) in crop pixels, (N,) face flag."""
        r = self._ask({"op": "mesh", "n": len(rgb192)}, rgb192)
        m = np.asarray([x["mesh"] for x in r], np.float32).reshape(-1, 468, 3)
        return m, np.asarray([x["flag"] for x in r], np.float32)

    def ulfd(self, rgb):
        """rgb: (480,640,3) RGB -> (K,5) normalised corner boxes and score."""
        h, w = rgb.shape[:2]
        return np.asarray(self._ask({"op": "ulfd", "w": w, "h": h}, rgb), np.float32).reshape(-1, 5)

    def close(self):
        try:
            self.p.stdin.write(b'{"op":"quit"}\n')
            self.p.stdin.flush()
        except Exception:
            pass
        self.p.wait(timeout=10)
