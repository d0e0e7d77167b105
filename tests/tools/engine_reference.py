#!/usr/bin/env python3
"""Recomputes what each reverb engine's configure() should build, straight from the
engines' design formulas, and writes tests/data/engine_reference.txt for
EngineReferenceTests.cpp. It shares no code with the engines: if an engine and this
script disagree, one of them is wrong.

    python3 tests/tools/engine_reference.py > tests/data/engine_reference.txt

Format: one "engine <kind> <mode> <rate> <size> <decay> <seed>" line per configuration,
then "<key> <values...>" lines until the next engine line. Integers must match exactly,
reals to single-precision tolerance."""
import math
import struct

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]

def lround(x):
    return int(math.copysign(math.floor(abs(x) + 0.5), x))

def ms_to_samples(ms, sr, floor=1):
    return max(floor, lround(ms * 0.001 * sr))

class Rng:
    def __init__(self, state):
        self.state = state & 0xFFFFFFFF or 0x9E3779B9
    def next(self):
        s = self.state
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.state = s
        return s
    def uniform(self):
        return (self.next() >> 8) * 2.0 ** -24
    def sign(self):
        return 1.0 if self.next() & 0x10000 else -1.0

def one_pole(hz, sr):
    return 1.0 - math.exp(-2.0 * math.pi * hz / sr)

def damping_pole(H, fc, sr):
    """Pole of the one-pole low-pass whose gain at fc is H relative to DC."""
    if H >= 0.999999:
        return 0.0
    c = math.cos(2 * math.pi * fc / sr)
    q = 1 - H * H
    m = 1 - c * H * H
    return min(max((m - math.sqrt(max(0.0, m * m - q * q))) / q, 0.0), 0.9999)

# ----------------------------------------------------------------------------- FDN
VOICINGS = {
    0: dict(ms=[29.7, 34.1, 38.3, 43.7, 48.9, 54.7, 60.1, 66.7, 72.1, 79.3, 86.9, 94.1, 101.3, 109.7, 119.3, 131.1],
            inL=[4.31, 6.89, 10.37, 14.93], inR=[4.73, 7.31, 9.67, 15.71], out=None, scaled=True,
            e=0.2, damp=7000, hr=0.5, cap=12, lr=1.0, lx=0, mult=1.03, depth=0.0006, lfo=(0.07, 0.43)),
    3: dict(ms=[112.9, 47.3, 153.1, 68.9, 93.7, 41.9, 132.3, 76.1, 59.9, 166.7, 53.3, 121.1, 84.7, 183.1, 101.9, 142.7],
            inL=[7.9, 13.1], inR=[8.7, 12.3], out=None, scaled=True,
            e=0.3, damp=3500, hr=0.45, cap=10, lr=0.6, lx=110, mult=1.12, depth=0.0005, lfo=(0.07, 0.43)),
    4: dict(ms=[31.9, 37.3, 42.7, 48.1, 55.3, 61.7, 68.9, 75.1, 83.3, 91.9, 99.7, 108.1, 117.7, 127.3, 138.1, 149.9],
            inL=[5.3, 9.7, 15.1, 23.9], inR=[6.1, 8.9, 16.7, 22.3], out=None, scaled=False,
            e=0.05, damp=6000, hr=0.55, cap=12, lr=0.8, lx=80, mult=1.03, depth=0.0007, lfo=(0.07, 0.43)),
    6: dict(ms=[41.1, 11.3, 67.3, 23.3, 83.9, 17.1, 53.9, 31.7],
            inL=[3.1, 5.7], inR=[3.7, 5.1], out=None, scaled=True,
            e=0.2, damp=4200, hr=0.35, cap=6, lr=0.45, lx=250, mult=1.24, depth=0.00035, lfo=(0.07, 0.43),
            tscale=[1.2, 0.8, 1.1, 0.7, 1.25, 0.85, 1.0, 0.9], dscale=[0.6, 1.4, 0.8, 1.5, 0.7, 1.2, 1.0, 0.9]),
    7: dict(ms=[53.3, 211.3, 85.7, 133.3, 61.9, 179.9, 103.9, 154.3, 68.3, 193.7, 93.1, 141.7, 77.1, 166.1, 112.1, 121.9],
            inL=[6.7, 11.3, 17.9, 26.3, 35.9, 44.1], inR=[7.3, 10.1, 19.1, 24.7, 37.3, 42.7],
            out=([13.7, 21.1], [12.9, 22.7]), scaled=True,
            e=0.1, damp=11000, hr=0.75, cap=25, lr=0.7, lx=90, mult=1.0, depth=0.001, lfo=(0.03, 0.19)),
}

# dry-to-network, early-to-network, early-to-output, network-input-to-output (non-zero?)
FDN_ROUTING = {0: (1, 0, 1, 0), 3: (1, 1, 1, 0), 4: (0, 1, 0, 1), 6: (1, 1, 1, 0), 7: (1, 0, 0, 1)}

def fdn(mode, sr, size, decay, seed):
    v = VOICINGS[mode]
    rng = Rng(((mode + 1) * 0x9E3779B9) ^ seed)
    base = ms_to_samples(3, sr)
    size = min(max(f32(size), 0.0), 1.0)
    S = f32(2.0 ** f32(2 * size - 1))
    taps = []  # [delay, gain, source, destination, cluster]

    def tap(ms, gain, src, dst, cluster):
        taps.append([ms_to_samples(ms, sr) + base, gain, src, dst, cluster])

    def reflection(t, b, c, cluster):
        s = rng.sign()
        j = rng.uniform()
        l = -1.0 if rng.uniform() < 0.3 else 1.0
        wl = math.sqrt((1 - c) / 2) * b
        wr = math.sqrt((1 + c) / 2) * b
        tap(t, wl * s, 0, 0, cluster)
        tap(((2 * j - 1) * 0.013 + 1) * t + 0.31, wr * s * l, 1, 1, cluster)
        tap(1.021 * t + 0.53, wr * s * 0.35, 0, 1, cluster)
        tap(1.017 * t + 0.71, wl * s * 0.35 * l, 1, 0, cluster)

    clusters = [1.0, 1.0, 1.0]
    if mode == 0:
        for t, b, c in [(7, 1, -0.55), (13, 0.86, 0.6), (23, 0.7396, -0.25), (37, 0.636056, 0.35),
                        (53, 0.5470082, -0.7), (71, 0.47042707, 0.5)]:
            reflection(t * S, b, c, 0)
    elif mode == 6:
        for t, b, c in [(5.3, 1, -0.6), (12.9, 0.75, 0.7), (19.1, 0.85, 0.2), (29.3, 0.55, -0.4)]:
            reflection(t * S, b, c, 0)
    elif mode == 3:
        spec = [(18, 35, 1.0, -0.45, 0.3, 7000), (55, 85, 0.8, 0.5, 0.3, 4500), (115, 180, 0.62, -0.1, 0.8, 2800)]
        for k, (lo, hi, gain, centre, spread, cutoff) in enumerate(spec):
            clusters[k] = one_pole(cutoff, sr)
            for _ in range(5):
                r1, r2, r3 = rng.uniform(), rng.uniform(), rng.uniform()
                pan = min(max(centre + (2 * r3 - 1) * spread, -0.95), 0.95)
                reflection((lo + r1 * (hi - lo)) * S, (0.6 + 0.4 * r2) * gain, pan, k)
    elif mode == 4:
        R = 60 * 10 ** size
        F = 0.22 * R
        for dst in (0, 1):
            for i in range(96):
                t = ((rng.uniform() + i) / 96) * (R + F)
                env = (t / R) ** 1.5 if t < R else max(0.0, (math.cos(math.pi * (t - R) / F) + 1) / 2)
                src = 1 - dst if rng.uniform() < 0.25 else dst
                gain = env * rng.sign()
                taps.append([max(1, lround(t * 0.001 * sr)) + base, gain, src, dst, 0])

    energy = [0.0, 0.0]
    for t in taps:
        energy[t[3]] += t[1] ** 2
    mean = sum(energy) / 2
    if mean > 0:
        for t in taps:
            t[1] /= math.sqrt(mean)

    n = len(v['ms'])
    line_scale = f32(2.0 ** f32(size - 0.5)) if mode == 4 else S
    lengths = []
    for i in range(n):
        L = max(1, lround(v['ms'][i] * line_scale * 0.001 * sr))
        moved = True
        while moved:
            moved = False
            for other in lengths:
                if abs(L - other) < 2:
                    L += 3
                    moved = True
        lengths.append(L)

    unit = 1 / math.sqrt(n)
    in_l, out_l = [], []
    for i in range(n):
        in_l.append(rng.sign() * unit)
        out_l.append(rng.sign() * unit)
    in_r = [-g if i & 1 else g for i, g in enumerate(in_l)]
    out_r = [-g if i & 2 else g for i, g in enumerate(out_l)]
    phases, increments = [], []
    lo, hi = v['lfo']
    for i in range(n):
        phases.append(rng.uniform())
        increments.append((lo + rng.uniform() * (hi - lo)) / sr)

    matrix = 1.0 if mode == 6 else 1 / math.sqrt(n)
    mean_line = sum(L / sr for L in lengths) / n
    e = v['e']
    T = math.exp(math.log(min(max(decay, 0.2), 30))) * v['mult']
    gains, damping, lowcut = [], [], []
    for i, L in enumerate(lengths):
        Ti = T * v.get('tscale', [1.0] * n)[i]
        d = L / sr
        gains.append(matrix * min(0.99999, 10 ** (-3 * d / Ti)))
        Th = min(Ti * v['hr'], v['cap'])
        pole = 0.0
        if Ti > Th:
            fc = min(0.45 * sr, v.get('dscale', [1.0] * n)[i] * v['damp'])
            pole = damping_pole(10 ** (-3 * d * (1 / Th - 1 / Ti)), fc, sr)
        damping.append(1 - pole)
        lowcut.append(1 - 10 ** (-3 * d * (1 / (v['lr'] * Ti) - 1 / Ti)) if v['lr'] < 1 else 0.0)

    scale = S ** 0.35 if v['scaled'] else 1.0
    out = v['out'] or ([], [])
    dry_in, early_in, early_out, input_out = FDN_ROUTING[mode]

    def onset(source, destination):
        # first sample each input reaches the network input of either channel
        arrivals = [[], []]
        for c in (0, 1):
            if dry_in and c == source:
                arrivals[c].append(base)
            if early_in:
                arrivals[c] += [t[0] for t in taps if t[2] == source and t[3] == c]
        candidates = [min(arrivals[0] + arrivals[1]) + min(lengths)]  # through the shortest line
        if early_out:
            candidates += [t[0] for t in taps if t[2] == source and t[3] == destination]
        if input_out:
            candidates += arrivals[destination]
        return min(candidates)

    return [('onset', [onset(src, dst) for src in (0, 1) for dst in (0, 1)]),
        ('early_base', [base]),
        ('input_diffuser_left', [ms_to_samples(ms * scale, sr) for ms in v['inL']]),
        ('input_diffuser_right', [ms_to_samples(ms * scale, sr) for ms in v['inR']]),
        ('output_diffuser_left', [ms_to_samples(ms, sr) for ms in out[0]]),
        ('output_diffuser_right', [ms_to_samples(ms, sr) for ms in out[1]]),
        ('tap_delay', [t[0] for t in taps]),
        ('tap_gain', [t[1] for t in taps]),
        ('tap_source', [t[2] for t in taps]),
        ('tap_destination', [t[3] for t in taps]),
        ('tap_cluster', [t[4] for t in taps]),
        ('cluster_coefficient', clusters),
        ('line_length', lengths),
        ('line_input_gain_left', in_l), ('line_input_gain_right', in_r),
        ('line_output_gain_left', out_l), ('line_output_gain_right', out_r),
        ('lfo_phase', phases), ('lfo_increment', increments),
        ('matrix_scale', [matrix]),
        ('max_depth', [v['depth'] * sr]),
        ('early_level', [math.sqrt(e)]),
        ('late_level', [math.sqrt((1 - 10 ** (-3 * mean_line)) * n) * math.sqrt(1 - e)]),
        ('line_decay_gain', gains), ('line_damping', damping), ('line_low_cut', lowcut),
    ]

# ----------------------------------------------------------------------------- plate
PLATE_DIFFUSERS = ([4.7, 6.1, 9.3, 12.7], [5.03, 6.47, 8.89, 13.37])
PLATE_TANK = ([22.7, 41, 17.3, 33.7], [30.1, 53, 23.9, 39.1])  # first allpass, first delay, second allpass, second delay
PLATE_TAPS = [(1, 3, 0.31, 1), (1, 0, 0.066, 1), (1, 0, 0.37, -1), (1, 0, 0.713, 1), (1, 1, 0.431, -1),
              (1, 2, 0.537, 1), (0, 3, 0.62, -1), (0, 0, 0.446, -1), (0, 1, 0.229, -1), (0, 2, 0.318, -1)]

def plate(sr, size, decay, seed):
    u = 2 ** (1.2 * (f32(size) - 0.5))
    tank = [[ms_to_samples(ms * u, sr) for ms in half] for half in PLATE_TANK]
    # element numbering of the tap table: 0 first delay, 1 second allpass, 2 second delay, 3 first allpass
    element_delay = lambda half, element: tank[half][{0: 1, 1: 2, 2: 3, 3: 0}[element]]
    loop = [sum(half) / sr for half in tank]
    rng = Rng(seed ^ 0x504C4154)
    taps = []
    for right in (False, True):
        for half, element, fraction, sign in PLATE_TAPS:
            if right:
                half = 1 - half
                fraction = min(0.93, 1.083 * fraction + 0.017)
            position = max(2.0, fraction * element_delay(half, element))
            phase = rng.uniform()
            taps.append((half, element, position, sign / math.sqrt(10), phase, (0.07 + 0.36 * rng.uniform()) / sr))
    T = min(max(decay, 0.2), 30)
    Th = min(8, 0.6 * T)
    gains, damping = [], []
    for L in loop:
        gains.append(min(0.99999, 10 ** (-3 * 1.27 * L / T)))
        H = 10 ** (-3 * 1.27 * L * (1 / Th - 1 / T))
        damping.append(1 - (damping_pole(H, min(0.45 * sr, 10000), sr) if T > Th else 0.0))
    P = ms_to_samples(3, sr)

    def arrival(half, element, source):
        # input `source` feeds half `source`; the other half hears it after that half's two delay lines
        start = 0 if half == source else tank[source][1] + tank[source][3]
        return start + (tank[half][1] if element in (1, 2) else 0)  # behind the first delay line

    def onset(source, destination):
        own = taps[10 * destination:10 * destination + 10]
        return P + min(arrival(t[0], t[1], source) + int(t[2]) for t in own)

    return [
        ('onset', [onset(src, dst) for src in (0, 1) for dst in (0, 1)]),
        ('predelay', [P]),
        ('diffuser_left', [ms_to_samples(ms, sr) for ms in PLATE_DIFFUSERS[0]]),
        ('diffuser_right', [ms_to_samples(ms, sr) for ms in PLATE_DIFFUSERS[1]]),
        ('tank_a', tank[0]), ('tank_b', tank[1]),
        ('loop_seconds', loop), ('decay_gain', gains), ('damping', damping),
        ('tap_half', [t[0] for t in taps]), ('tap_element', [t[1] for t in taps]),
        ('tap_position', [t[2] for t in taps]), ('tap_gain', [t[3] for t in taps]),
        ('tap_lfo_phase', [t[4] for t in taps]), ('tap_lfo_increment', [t[5] for t in taps]),
        ('late_level', [math.sqrt(2 * (1 - 10 ** (-3 * sum(loop))))]),
        ('max_depth', [0.0006 * sr]),
    ]

# ----------------------------------------------------------------------------- spring
def spring(sr, size, decay, seed):
    M = min(max(lround(sr / 12000), 1), 16)
    rng = Rng(seed ^ 0x5350524E)
    size = f32(size)
    c = (2 ** (2 * size - 1)) ** 0.8
    keys = {k: [] for k in ('path_delay', 'stage_count', 'lfo_phase', 'lfo_increment', 'path_seconds',
                            'decay_gain', 'low_cut')}
    coefficients = []
    T = min(max(decay, 0.2), 30)
    for k, (ms, stages, centre) in enumerate([(23, 34, 0.6), (31, 40, 0.64), (43, 46, 0.68)]):
        delay = max(8, lround(ms * c * 0.001 * sr))
        count = min(max(lround((0.8 * size + 0.6) * stages), 8), 64)
        coeff = [min(max(centre + (2 * rng.uniform() - 1) * 0.04, 0.3), 0.9) for _ in range(count)]
        keys['lfo_phase'].append(rng.uniform())
        keys['lfo_increment'].append((0.07 + 0.24 * rng.uniform()) / sr)
        cosine = math.cos(2 * math.pi * 700 * M / sr)
        L = (delay + sum(M * (1 - a * a) / (1 + 2 * a * cosine + a * a) for a in coeff)) / sr
        keys['path_delay'].append(delay)
        keys['stage_count'].append(count)
        keys['path_seconds'].append(L)
        keys['decay_gain'].append(min(0.99999, 10 ** (-3 * 0.9 * L / T)))
        keys['low_cut'].append(1 - 10 ** (-3 * 0.9 * L * (1 / (0.33 * T) - 1 / T)))
        coefficients += coeff
    out_gain = math.sqrt(sum(1 - 10 ** (-3 * L) for L in keys['path_seconds']) / 3)
    return [('onset', [min(keys['path_delay'])] * 4), ('stretch', [M])] + list(keys.items()) + [('stage_coefficients', coefficients),
                                                       ('output_gain', [out_gain])]

# ----------------------------------------------------------------------------- reverse
def reverse(sr, size, decay, seed):
    s = min(max(f32(size), 0.0), 1.0)
    T = max(f32(0.2), f32(decay))
    if T > 30:
        R = 4.0
    else:  # single precision throughout, as the engine's design states
        R = f32(f32(0.2) * f32(20.0 ** f32(f32(math.log(f32(T / f32(0.2)))) / f32(5.0106354))))
    F = 0.04 * s + 0.02
    W = R + F
    base = ms_to_samples(3, sr)
    n = min(max(lround((1.3 - 0.6 * s) * 600 * R), 256), 1536)
    rng = Rng(seed ^ 0x52455653)
    lists = []
    for channel in (0, 1):
        taps, energy = [], 0.0
        for i in range(n):
            v = ((rng.uniform() + i) / n) * W
            e = (v / R) ** (1.5 * s + 1.5) if v <= R else (math.cos(math.pi * (v - R) / F) + 1) / 2
            energy += e * e
            gain = e * rng.sign()
            source = 1 - channel if rng.uniform() < 0.25 else channel
            taps.append((base + lround(v * sr), gain, source))
        scale = 1 / math.sqrt(energy) if energy > 0 else 0.0
        taps = sorted(((d, g * scale, src) for d, g, src in taps), key=lambda t: t[0])  # stable
        lists.append(taps)
    k = 0.8 * s + 0.6
    result = [('rise', [R]), ('fall', [F]), ('base_delay', [base])]
    for name, taps in zip(('left', 'right'), lists):
        result += [('tap_delay_' + name, [t[0] for t in taps]), ('tap_gain_' + name, [t[1] for t in taps]),
                   ('tap_source_' + name, [t[2] for t in taps])]
    phases = [rng.uniform(), rng.uniform()]
    onsets = [min(t[0] for t in lists[dst] if t[2] == src) for src in (0, 1) for dst in (0, 1)]
    return result + [
        ('onset', onsets),
        ('largest_delay', [max(lists[0][-1][0], lists[1][-1][0])]),
        ('diffuser_left', [ms_to_samples(ms * k, sr) for ms in (1.3, 2.9, 4.7)]),
        ('diffuser_right', [ms_to_samples(ms * k, sr) for ms in (1.7, 2.3, 5.3)]),
        ('lfo_phase', phases),
    ]

# ----------------------------------------------------------------------------- output
CONFIGURATIONS = [  # (kind, mode, rate, size, decay, seed)
    *[('fdn', mode, 44100, 0.3, 2.5, 0x2F6B1C3D) for mode in (0, 3, 4, 6, 7)],
    *[('fdn', mode, 96000, 0.8, 30.0, 0xA5C31E07) for mode in (0, 3, 4, 6, 7)],
    ('plate', 1, 44100, 0.3, 2.5, 0x2F6B1C3D), ('plate', 1, 96000, 0.8, 20.0, 0xA5C31E07),
    ('spring', 2, 44100, 0.3, 2.5, 0x2F6B1C3D), ('spring', 2, 96000, 0.8, 20.0, 0xA5C31E07),
    ('reverse', 5, 44100, 0.3, 0.2, 0x2F6B1C3D), ('reverse', 5, 96000, 0.8, 30.0, 0xA5C31E07),
]

def text(x):
    return str(x) if isinstance(x, int) else '%.9g' % x

if __name__ == '__main__':
    for kind, mode, rate, size, decay, seed in CONFIGURATIONS:
        print('engine', kind, mode, rate, size, decay, seed)
        if kind == 'fdn':
            table = fdn(mode, rate, size, decay, seed)
        else:
            table = {'plate': plate, 'spring': spring, 'reverse': reverse}[kind](rate, size, decay, seed)
        for key, values in table:
            print(key, *map(text, values))
