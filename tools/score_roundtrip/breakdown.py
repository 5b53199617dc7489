#!/usr/bin/env python3
"""Where the notes lost in a round trip went, by kind.

Reads a work folder of roundtrip.py (NAME.source.mid, NAME.back.mid) and
sorts every source note that does not come back with its pitch class, onset
and length (within a 64th) into the first kind that fits it:

  swing            the source plays the score swung (onsets a little off the
                   written eighths), the export writes straight eighths
  grace            a grace note or an ornament's short note (under a 32nd)
  rolled chord     a note of a chord whose onsets spread within an eighth
  tuplet N         onset or end off the 32nd grid, on the grid of N in a beat
  same pitch       another note of its pitch class overlaps it (the staff
                   lifts left-hand notes by octaves; MuseScore sounds one)
  beyond 2 voices  three or more lines overlap in its track at its onset
  length           back at its onset, with another length
  onset            not back at its onset at all

Usage: breakdown.py WORKDIR [NAME...]  (all scores of the folder without names)
"""
import collections
import os
import struct
import sys

from roundtrip import TOLERANCE, variable_length


def track_notes(path):
    """(pitch, onset, length, track) in quarter notes."""
    data = open(path, "rb").read()
    _, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    pos, notes = 14, []
    for t in range(tracks):
        if data[pos:pos + 4] != b"MTrk":
            break
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        track = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        i, tick, status = 0, 0, 0
        sounding = collections.defaultdict(list)
        while i < len(track):
            delta, i = variable_length(track, i)
            tick += delta
            b = track[i]
            if b >= 0x80:
                status = b
                i += 1
            if status == 0xFF:
                i += 1
            if status in (0xFF, 0xF0, 0xF7):
                n, i = variable_length(track, i)
                i += n
                continue
            kind = status & 0xF0
            size = 1 if kind in (0xC0, 0xD0) else 2
            args = track[i:i + size]
            i += size
            if kind == 0x90 and args[1] > 0:
                sounding[(status & 15, args[0])].append(tick)
            elif kind == 0x80 or (kind == 0x90 and args[1] == 0):
                if sounding[(status & 15, args[0])]:
                    start = sounding[(status & 15, args[0])].pop(0)
                    notes.append((args[0], start / division, (tick - start) / division, t))
    return notes


def on_grid(x, unit, within=0.02):
    r = x % unit
    return r <= within or unit - r <= within


def tuplet_of(onset, end):
    for x in (onset, end):
        if not on_grid(x, 0.125):
            for n in (3, 6, 5, 7, 9, 10, 12):
                if on_grid(x % 1, 1 / n) or on_grid(x % 2, 2 / n) or on_grid(x % 1.5, 1.5 / n):
                    return n
            return 0
    return None


def classify(source, back):
    by_key = collections.defaultdict(list)
    for p, o, l, _ in back:
        by_key[(p % 12, round(o * 16))].append(l)

    def lengths_at(p, o):
        return [x for k in (-1, 0, 1) for x in by_key.get((p % 12, round(o * 16) + k), [])]

    swung = sum(1 for p, o, l, t in source if on_grid(o, 0.1, 0.005) and not on_grid(o, 0.125)) > len(source) / 10
    by_track = collections.defaultdict(list)
    for n in source:
        by_track[n[3]].append(n)
    kinds = collections.Counter()
    for p, o, l, t in source:
        got = lengths_at(p, o)
        if any(abs(x - l) <= TOLERANCE for x in got):
            continue
        mine = by_track[t]
        chord = [n for n in mine if abs(n[1] - o) < 0.5 and n[1] != o and abs(n[2] + n[1] - (o + l)) < 0.25]
        sounding = {round(n[1] + n[2], 3) for n in mine if n[1] <= o + 1e-9 < n[1] + n[2] - 1e-9}
        tup = tuplet_of(o, o + l)
        if swung and not on_grid(o, 0.125):
            kind = "swing"
        elif l < 0.125 - 1e-6:
            kind = "grace"
        elif chord and any(not on_grid(n[1], 0.125) or abs(n[1] - o) < 0.126 for n in chord) and not on_grid(o, 0.25, 0.01):
            kind = "rolled chord"
        elif tup is not None:
            kind = f"tuplet {tup}" if tup else "tuplet other"
        elif any(n is not (p, o, l, t) and n[0] % 12 == p % 12 and n[1] < o + l - 1e-6 and o < n[1] + n[2] - 1e-6
                 and (n[0], n[1], n[2]) != (p, o, l) for n in source):
            kind = "same pitch"
        elif len(sounding) >= 3:
            kind = "beyond 2 voices"
        elif got:
            kind = "length"
        else:
            kind = "onset"
        kinds[kind] += 1
    return kinds


def main():
    work = sys.argv[1]
    names = sys.argv[2:] or sorted(f[:-len(".source.mid")] for f in os.listdir(work) if f.endswith(".source.mid"))
    total = collections.Counter()
    notes = 0
    for name in names:
        base = os.path.join(work, name)
        try:
            source, back = track_notes(base + ".source.mid"), track_notes(base + ".back.mid")
        except (OSError, ValueError, struct.error):
            continue
        kinds = classify(source, back)
        notes += len(source)
        total.update(kinds)
        if kinds:
            print(f"{name}: {sum(kinds.values())}/{len(source)} lost: " + ", ".join(f"{k} {v}" for k, v in kinds.most_common()))
    lost = sum(total.values())
    print(f"all: {notes - lost}/{notes} back ({(notes - lost) / max(1, notes):.1%}); lost " +
          ", ".join(f"{k} {v}" for k, v in total.most_common()))


if __name__ == "__main__":
    main()
