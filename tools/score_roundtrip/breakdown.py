#!/usr/bin/env python3
"""Where the notes lost in a round trip went, by kind.

Reads a work folder of roundtrip.py (NAME.source.mid, NAME.back.mid) and
sorts every source note that does not come back with its pitch class, onset
and length (within a 64th) into the first kind that fits it:

  swing, not read  the source plays the score swung (a pair's second note
                   late, its first longer); the export writes the eighths
                   straight with a "Swing" direction and <sound><swing>,
                   which MuseScore 3.2 does not read (it plays MusicXML
                   straight): not the export's loss; our own reader's round
                   trip (roundtrip.py's ours figure) plays it swung
  swing, not written  as above, but the export carries no swing
  grace            a grace note or an ornament's short note (under a 32nd)
  rolled chord     a note of a chord whose onsets spread within an eighth
  tuplet N         onset or end off the 32nd grid, on the grid of N in a beat
  hands share a pitch  the export writes this pitch in both hands at once
                   (the arrangement lifts left-hand chord notes by octaves
                   into the right hand's range); MuseScore sounds one note
                   per pitch, so the loss is the arrangement's, not the
                   export's
  same pitch       another note of its pitch class overlaps it in the source
  beyond 2 voices  three or more lines overlap in its track at its onset
  articulation, not played  back at its onset at its written length, where
                   the export writes it staccato or accented (the source's
                   instrument plays a staccato at half length, a marcato at
                   two thirds): MuseScore 3.2 plays the articulations of a
                   MusicXML file at full length (its imported instruments
                   carry no gate times), not the export's loss
  length           back at its onset, with another length
  onset            not back at its onset at all

Usage: breakdown.py [--ours | --notation] WORKDIR [NAME...]  (all scores of
the folder without names; --ours: what velmora's own reader plays of the
export, NAME.ours.mid, in place of MuseScore's NAME.back.mid; --notation: the
written notes of NAME.musicxml that MuseScore's NAME.back.musicxml does not
give back as written, by the kinds of roundtrip.notation_match, with the bar
(counted from 0) and place in it of the first few)
"""
import collections
import os
import struct
import sys
import xml.etree.ElementTree as ET

from roundtrip import TOLERANCE, midi_notes, notation_match, shared_pitches, written_notes


def track_notes(path):
    """(pitch, onset, length, track) in quarter notes."""
    return midi_notes(path, with_track=True)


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


def shared_in_export(path):
    """(pitch class, onset in 16ths) of the written notes that overlap another
    written note of their pitch: MuseScore sounds one note there."""
    try:
        written = written_notes(path)
    except (OSError, ET.ParseError):
        return set(), False, set()
    shared = shared_pitches(written)
    places = {(written[i][0] % 12, round(written[i][1] * 16) + k) for i in shared for k in (-1, 0, 1)}
    swing = "<swing>" in open(path, encoding="utf-8").read()
    staccato = {(p % 12, round(o * 16)) for p, o, _, loose in written if loose in ("staccato", "accent")}
    return places, swing, staccato


def classify(source, back, shared=frozenset(), swing_written=False, staccato=frozenset(), ours=False, swung_back=()):
    """`swung_back`: the notes a reader that plays the export's swing plays
    (velmora's own, NAME.ours.mid); a note it plays as the source does that
    `back` lacks is lost to the swing `back` did not read."""
    def index(notes):
        keyed = collections.defaultdict(list)
        for p, o, l, _ in notes:
            keyed[(p % 12, round(o * 16))].append(l)
        return keyed

    by_key, by_swung = index(back), index(swung_back)

    def lengths_at(p, o, keyed=by_key):
        return [x for k in (-1, 0, 1) for x in keyed.get((p % 12, round(o * 16) + k), [])]

    def swing_place(x):  # where MuseScore's swing moves a pair's second note and the first one's end
        return on_grid(x, 0.1, 0.005) and not on_grid(x, 0.125)

    swung = sum(1 for p, o, l, t in source if swing_place(o)) > len(source) / 10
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
        if swung and (swing_place(o) or swing_place(o + l) or
                      (swing_written and any(abs(x - l) <= TOLERANCE for x in lengths_at(p, o, by_swung)))):
            kind = "swing, not written" if not swing_written else "swing, played otherwise" if ours else "swing, not read"
        elif got and (p % 12, round(o * 16)) in staccato and any(x > l + TOLERANCE for x in got):
            kind = "articulation, not played"
        elif l < 0.125 - 1e-6:
            kind = "grace"
        elif chord and any(not on_grid(n[1], 0.125) or abs(n[1] - o) < 0.126 for n in chord) and not on_grid(o, 0.25, 0.01):
            kind = "rolled chord"
        elif tup is not None:
            kind = f"tuplet {tup}" if tup else "tuplet other"
        elif (p % 12, round(o * 16)) in shared:
            kind = "hands share a pitch"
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


def notation_main(work, names):
    names = names or sorted(f[:-len(".back.musicxml")] for f in os.listdir(work) if f.endswith(".back.musicxml"))
    notes = same = 0
    total = collections.Counter()
    for name in names:
        base = os.path.join(work, name)
        try:
            ours = written_notes(base + ".musicxml", hints=True, bars=True)
            back = written_notes(base + ".back.musicxml", hints=True, bars=True)
        except (OSError, ET.ParseError):
            continue
        matched, kinds, examples = notation_match(ours, back)
        notes += len(ours)
        same += matched
        total.update(kinds)
        if matched < len(ours) or kinds.get("extra"):
            print(f"{name}: {len(ours) - matched}/{len(ours)} lost: " + ", ".join(f"{k} {v}" for k, v in kinds.items() if v))
            for kind, where in examples.items():
                print(f"  {kind}: " + "; ".join(f"pitch {p} bar {b} at {o:g} length {l:g}" for p, b, o, l in where[:5]))
    print(f"all: {same}/{notes} back as written ({same / max(1, notes):.1%}); lost " +
          ", ".join(f"{k} {v}" for k, v in total.most_common() if v))


def main():
    args = sys.argv[1:]
    if args and args[0] == "--notation":
        return notation_main(args[1], args[2:])
    back_file = ".back.mid"
    if args and args[0] == "--ours":
        back_file = ".ours.mid"
        args = args[1:]
    work = args[0]
    names = args[1:] or sorted(f[:-len(".source.mid")] for f in os.listdir(work) if f.endswith(".source.mid"))
    total = collections.Counter()
    notes = 0
    for name in names:
        base = os.path.join(work, name)
        try:
            source, back = track_notes(base + ".source.mid"), track_notes(base + back_file)
        except (OSError, ValueError, struct.error):
            continue
        try:
            swung_back = track_notes(base + ".ours.mid") if back_file != ".ours.mid" else ()
        except (OSError, ValueError, struct.error):
            swung_back = ()
        kinds = classify(source, back, *shared_in_export(base + ".musicxml"), ours=back_file == ".ours.mid", swung_back=swung_back)
        notes += len(source)
        total.update(kinds)
        if kinds:
            print(f"{name}: {sum(kinds.values())}/{len(source)} lost: " + ", ".join(f"{k} {v}" for k, v in kinds.most_common()))
    lost = sum(total.values())
    print(f"all: {notes - lost}/{notes} back ({(notes - lost) / max(1, notes):.1%}); lost " +
          ", ".join(f"{k} {v}" for k, v in total.most_common()))


if __name__ == "__main__":
    main()
