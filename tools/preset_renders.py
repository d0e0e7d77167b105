#!/usr/bin/env python3
"""Renders every factory preset (and the reverse engine's worst case) through vantor-render, and
compares two such sets of renders. Used to prove that a change leaves the output as it was:

    tools/preset_renders.py render before/      # with the old build
    tools/preset_renders.py render after/       # with the new build
    tools/preset_renders.py compare before/ after/ [--tolerance 1e-6]

The input is two seconds of seeded noise bursts and an impulse, made here, so runs repeat."""

import argparse
import array
import math
import os
import random
import subprocess
import sys
import wave

RATE = 48000
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_RENDER = os.path.join(ROOT, "build", "tools", "vantor-render")
FACTORY_PRESETS = 40


def write_input(path):
    rng = random.Random(0x56414E54)
    left, right = [], []
    for i in range(2 * RATE):
        burst = (i // 4800) % 4 == 0
        envelope = math.exp(-((i % 4800) / 900.0)) if burst else 0.0
        left.append(0.5 * envelope * (rng.random() * 2 - 1) + (0.8 if i == RATE else 0.0))
        right.append(0.5 * envelope * (rng.random() * 2 - 1))
    frames = array.array("h")
    for l, r in zip(left, right):
        frames.append(int(max(-1.0, min(1.0, l)) * 32767))
        frames.append(int(max(-1.0, min(1.0, r)) * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames.tobytes())


def read_float_wav(path):
    """Samples of a 32-bit float WAV as written by vantor-render (data chunk found by walking)."""
    with open(path, "rb") as f:
        data = f.read()
    position = 12
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], int.from_bytes(data[position + 4:position + 8], "little")
        if chunk == b"data":
            samples = array.array("f")
            samples.frombytes(data[position + 8:position + 8 + size])
            return samples
        position += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def renders():
    for index in range(FACTORY_PRESETS):
        yield f"preset_{index:02d}.wav", ["--preset", str(index)]
    yield "reverse_worst.wav", ["--set", "mode=Reverse", "--set", "decaySeconds=30", "--set", "size=100",
                                "--set", "drive=100", "--set", "mix=100"]


def render(out_dir, render_tool):
    os.makedirs(out_dir, exist_ok=True)
    source = os.path.join(out_dir, "input.wav")
    write_input(source)
    for name, args in renders():
        subprocess.run([render_tool, source, os.path.join(out_dir, name), *args, "--tail", "auto", "--bits", "32"],
                       check=True, stdout=subprocess.DEVNULL)
    print(f"rendered {FACTORY_PRESETS + 1} files into {out_dir}")


def compare(a_dir, b_dir, tolerance):
    worst = 0.0
    for name, _ in renders():
        a, b = read_float_wav(os.path.join(a_dir, name)), read_float_wav(os.path.join(b_dir, name))
        if len(a) != len(b):
            print(f"{name}: lengths differ ({len(a)} vs {len(b)} samples)")
            return 1
        difference = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
        worst = max(worst, difference)
        print(f"{name}: {'identical' if difference == 0.0 else f'max difference {difference:.3g}'}")
    print(f"largest difference: {worst:.3g}")
    return 0 if worst <= tolerance else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    r = commands.add_parser("render")
    r.add_argument("out_dir")
    r.add_argument("--render-tool", default=DEFAULT_RENDER)
    c = commands.add_parser("compare")
    c.add_argument("a_dir")
    c.add_argument("b_dir")
    c.add_argument("--tolerance", type=float, default=0.0)
    args = parser.parse_args()
    if args.command == "render":
        render(args.out_dir, args.render_tool)
        return 0
    return compare(args.a_dir, args.b_dir, args.tolerance)


if __name__ == "__main__":
    sys.exit(main())
