#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Compares the decode of a cut of Layer III frames with the decode of its source.

Both decodes are raw 32-bit float samples, interleaved, as
`ffmpeg -v error -f mp3 -i FILE -f f32le -` writes them. Frame k of the source
stands for samples (k-1)*N - S .. k*N - S - 1 of the whole decode (N samples per
frame, S the samples the decoder drops at the start of the whole file), clamped to
the decode. The cut of frames FIRST..LAST must decode to exactly those samples.

Usage: compare_decodes.py WHOLE CUT CHANNELS N S FIRST LAST
Prints one line of figures; exit status 0 when the cut passes, 1 when it does not.
"""

import array
import math
import sys

TOLERANCE = 1e-4
LEAST_SDR_DB = 60.0


def read_samples(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) - len(data) % 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def sdr_db(reference, decoded):
    signal = sum(x * x for x in reference)
    noise = sum((x - y) * (x - y) for x, y in zip(reference, decoded))
    if noise == 0.0:
        return math.inf
    if signal == 0.0:
        return -math.inf
    return 10.0 * math.log10(signal / noise)


def compare(whole, cut, channels, n, s, first, last):
    """Returns (passed, text)."""
    length = len(whole) // channels
    start = min(max((first - 1) * n - s, 0), length)
    end = min(max(last * n - s, 0), length)
    reference = whole[start * channels : end * channels]
    expected = end - start
    got = len(cut) // channels
    if got != expected:
        return False, f"samples {got} expected {expected}"
    worst = max((abs(x - y) for x, y in zip(reference, cut)), default=0.0)
    whole_sdr = sdr_db(reference, cut)
    head = min(n, expected) * channels
    head_sdr = sdr_db(reference[:head], cut[:head])
    text = f"samples {got} worst {worst:.3g} sdr {whole_sdr:.1f} dB first-frame sdr {head_sdr:.1f} dB"
    passed = worst <= TOLERANCE and whole_sdr >= LEAST_SDR_DB and head_sdr >= LEAST_SDR_DB
    return passed, text


def main(argv):
    if len(argv) != 8:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    whole, cut = read_samples(argv[1]), read_samples(argv[2])
    channels, n, s, first, last = (int(v) for v in argv[3:8])
    passed, text = compare(whole, cut, channels, n, s, first, last)
    print(("pass " if passed else "FAIL ") + text)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
