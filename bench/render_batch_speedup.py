#!/usr/bin/env python3
"""How much faster vantor-render renders a batch on every core than on one.

    bench/render_batch_speedup.py [--render build/tools/vantor-render] [--files 32] [--repeats 3]

Renders FILES one-minute stereo files (48 kHz, 24-bit noise bursts made here) with --jobs 1 and
with --jobs set to the number of cores. Each setting runs REPEATS times and the fastest run
counts, so a build starting beside it skews the figure less. The load average before and after
and the cores each render got on average show whether the machine was quiet."""

import argparse
import os
import random
import resource
import shutil
import struct
import subprocess
import tempfile
import time
import wave

RATE = 48000


def write_input(path):
    """One minute of decaying noise bursts, one every half second, so the reverb has work."""
    rng = random.Random(16)
    burst = bytearray()
    for i in range(RATE // 2):
        level = 0.5 * 0.9995 ** i
        for _ in range(2):
            burst += struct.pack("<i", int(level * rng.uniform(-1.0, 1.0) * 8388607))[:3]
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(3)
        out.setframerate(RATE)
        out.writeframes(bytes(burst) * 120)


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def fastest_run(render, inputs, out_dir, jobs, repeats):
    """(wall seconds, cores used on average) of the fastest of `repeats` renders. The cores
    used show how much of the machine the render got: below `jobs`, others were running."""
    best = None
    for _ in range(repeats):
        shutil.rmtree(out_dir, ignore_errors=True)
        cpu_before, start = children_cpu_seconds(), time.perf_counter()
        subprocess.run([render, inputs, "--out-dir", out_dir, "--jobs", str(jobs)], check=True,
                       stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        run = (elapsed, (children_cpu_seconds() - cpu_before) / elapsed)
        best = run if best is None or run[0] < best[0] else best
    return best


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", default=os.path.join(root, "build", "tools", "vantor-render"))
    parser.add_argument("--files", type=int, default=32)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    cores = os.cpu_count() or 1

    with tempfile.TemporaryDirectory() as work:
        inputs = os.path.join(work, "in")
        os.makedirs(inputs)
        first = os.path.join(inputs, "take00.wav")
        write_input(first)
        for n in range(1, args.files):
            shutil.copyfile(first, os.path.join(inputs, f"take{n:02d}.wav"))

        print(f"load average before: {load()}; {cores} cores, {args.files} files of 60 s")
        one, one_cores = fastest_run(args.render, inputs, os.path.join(work, "out"), 1, args.repeats)
        every, every_cores = fastest_run(args.render, inputs, os.path.join(work, "out"), cores, args.repeats)
        print(f"load average after:  {load()}")
        print(f"--jobs 1: {one:.2f} s on {one_cores:.2f} cores   --jobs {cores}: {every:.2f} s on {every_cores:.2f} cores"
              f"   speed-up: {one / every:.2f}x")


if __name__ == "__main__":
    main()
