#!/usr/bin/env python3
"""Writes the excerpts of pieces.txt (public-domain music, two staves) as
MusicXML, one file each, and has MuseScore 3 save each as .mscz: the scores
roundtrip.py measures besides MuseScore's own demos.

pieces.txt: a piece starts with "= name", then lines "time 3/4", "key -1",
"pickup 1" (the length of a pickup bar in quarters), and one line per voice:
"R1:", "R2:" (right staff, voices 1 and 2), "L1:", "L2:" followed by bars
separated by "|". A note is PITCH/LENGTH: PITCH c4, f#4, bb3, several joined
by "+" for a chord, or r for a rest; LENGTH w h q e s t (whole ... 32nd),
"d" after it for a dot, "3" before it for a triplet ("5", "6", "7" for the
other tuplets, n in the time of the largest power of two below n); "~" at the end ties it
to the next note. Usage: corpus.py pieces.txt OUTDIR
"""
import os
import subprocess
import sys
from fractions import Fraction

VALUES = {"w": Fraction(4), "h": Fraction(2), "q": Fraction(1), "e": Fraction(1, 2), "s": Fraction(1, 4), "t": Fraction(1, 8)}
TYPES = {"w": "whole", "h": "half", "q": "quarter", "e": "eighth", "s": "16th", "t": "32nd"}
STEPS = "cdefgab"
DIVISIONS = 840  # whole ticks for thirds, fifths, sixths and sevenths of 32nds
VOICES = {"R1": (1, 1), "R2": (1, 2), "L1": (2, 5), "L2": (2, 6)}


def parse_note(token):
    tie = token.endswith("~")
    token = token.rstrip("~")
    pitch, length = token.split("/")
    actual = int(length[0]) if length[0] in "3567" else 0
    length = length.lstrip("3567")
    normal = 1
    while normal * 2 < actual:
        normal *= 2
    dotted = length.endswith("d")
    kind = length.rstrip("d")
    value = VALUES[kind] * (Fraction(3, 2) if dotted else 1) * (Fraction(normal, actual) if actual else 1)
    heads = []
    if pitch != "r":
        for p in pitch.split("+"):
            step = p[0]
            rest = p[1:]
            alter = 0
            while rest and rest[0] in "#b":
                alter += 1 if rest[0] == "#" else -1
                rest = rest[1:]
            heads.append((step.upper(), alter, int(rest)))
    return {"heads": heads, "value": value, "type": TYPES[kind], "kind": kind, "dot": dotted, "triplet": actual, "normal": normal, "tie": tie}


def read_pieces(path):
    pieces, piece = [], None
    for raw in open(path):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("="):
            piece = {"name": line[1:].strip(), "time": (4, 4), "key": 0, "pickup": None, "voices": {}}
            pieces.append(piece)
        elif line.startswith("time"):
            n, d = line.split()[1].split("/")
            piece["time"] = (int(n), int(d))
        elif line.startswith("key"):
            piece["key"] = int(line.split()[1])
        elif line.startswith("pickup"):
            piece["pickup"] = Fraction(line.split()[1])
        else:
            voice, bars = line.split(":", 1)
            piece["voices"].setdefault(voice.strip(), []).extend(
                [[parse_note(t) for t in bar.split()] for bar in bars.split("|") if bar.strip()])
    return pieces


def note_xml(note, staff, voice, tuplet_pos, open_ties):
    out = []
    duration = int(note["value"] * DIVISIONS)
    heads = note["heads"] or [None]
    for k, head in enumerate(heads):
        x = "<note>"
        if k:
            x += "<chord/>"
        if head is None:
            x += "<rest/>"
        else:
            step, alter, octave = head
            x += f"<pitch><step>{step}</step>" + (f"<alter>{alter}</alter>" if alter else "") + f"<octave>{octave}</octave></pitch>"
        x += f"<duration>{duration}</duration>"
        key = (staff, voice, head)
        stop = head is not None and open_ties.pop(key, False)
        if stop:
            x += '<tie type="stop"/>'
        if note["tie"] and head is not None:
            x += '<tie type="start"/>'
            open_ties[key] = True
        x += f"<voice>{voice}</voice><type>{note['type']}</type>" + ("<dot/>" if note["dot"] else "")
        notations = ""
        if note["triplet"]:
            x += (f"<time-modification><actual-notes>{note['triplet']}</actual-notes>"
                  f"<normal-notes>{note['normal']}</normal-notes></time-modification>")
            if tuplet_pos == "start":
                notations += '<tuplet type="start"/>'
            elif tuplet_pos == "stop":
                notations += '<tuplet type="stop"/>'
        x += f"<staff>{staff}</staff>"
        if stop:
            notations = '<tied type="stop"/>' + notations
        if note["tie"] and head is not None:
            notations = notations + '<tied type="start"/>'
        if notations and k == 0:
            x += f"<notations>{notations}</notations>"
        elif head is not None and (stop or note["tie"]) and k > 0:
            x += "<notations>" + ('<tied type="stop"/>' if stop else "") + ('<tied type="start"/>' if note["tie"] else "") + "</notations>"
        x += "</note>"
        out.append(x)
    return "".join(out)


def piece_xml(piece):
    num, den = piece["time"]
    bar_length = Fraction(num * 4, den)
    count = max(len(b) for b in piece["voices"].values())
    open_ties = {}
    measures = []
    for m in range(count):
        length = piece["pickup"] if (m == 0 and piece["pickup"]) else bar_length
        number = m if piece["pickup"] else m + 1
        x = f'<measure number="{number}"' + (' implicit="yes"' if m == 0 and piece["pickup"] else "") + ">"
        if m == 0:
            x += (f"<attributes><divisions>{DIVISIONS}</divisions><key><fifths>{piece['key']}</fifths></key>"
                  f"<time><beats>{num}</beats><beat-type>{den}</beat-type></time><staves>2</staves>"
                  "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>")
            x += ('<direction placement="above"><direction-type><metronome><beat-unit>quarter</beat-unit>'
                  '<per-minute>90</per-minute></metronome></direction-type><staff>1</staff><sound tempo="90"/></direction>')
        first = True
        for name in ("R1", "R2", "L1", "L2"):
            bars = piece["voices"].get(name)
            if not bars or m >= len(bars) or not bars[m]:
                continue
            staff, voice = VOICES[name]
            notes = bars[m]
            total = sum(n["value"] for n in notes)
            if total != length:
                raise SystemExit(f"{piece['name']}: bar {number} of {name} lasts {total}, not {length}")
            if not first:
                x += f"<backup><duration>{int(length * DIVISIONS)}</duration></backup>"
            first = False
            run, group = Fraction(0), None
            for n in notes:
                pos = None
                if n["triplet"]:
                    if group is None:  # a group lasts `normal` of its first note's value
                        group, run, pos = VALUES[n["kind"]] * n["normal"], Fraction(0), "start"
                    run += n["value"]
                    if run >= group:
                        pos = "stop" if pos is None else None
                        group = None
                else:
                    group = None
                x += note_xml(n, staff, voice, pos, open_ties)
        x += "</measure>"
        measures.append(x)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1"><work><work-title>' + piece["name"] +
            '</work-title></work><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>'
            '<part id="P1">' + "".join(measures) + "</part></score-partwise>\n")


def main():
    pieces = read_pieces(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(out, exist_ok=True)
    jobs = []
    for p in pieces:
        path = os.path.join(out, p["name"] + ".musicxml")
        with open(path, "w") as f:
            f.write(piece_xml(p))
        jobs.append({"in": path, "out": os.path.join(out, p["name"] + ".mscz")})
    import json
    job = os.path.join(out, "to-mscz.json")
    with open(job, "w") as f:
        json.dump(jobs, f)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run(["mscore3", "-j", job], env=env, capture_output=True)
    print(f"{len(pieces)} pieces written to {out}")


if __name__ == "__main__":
    main()
