#!/usr/bin/env python3
"""How well MuseScore 3 reads the MusicXML that `velmora convert` writes.

For each score given (anything velmora reads: .mscz, .mscx, .musicxml, .mxl,
.mid), in a work folder:
  1. velmora convert SCORE -o NAME.musicxml and -o NAME.pdf (timed);
  2. mscore3 NAME.musicxml -o NAME.back.mid, its messages kept, and the
     score itself to NAME.mscore.pdf for its page count;
  3. the notes of the score as MuseScore plays it (NAME.source.mid) are
     looked for in NAME.back.mid: same pitch class (the accordion's staff
     moves left-hand notes by octaves), onset and length within a 64th: the
     rhythm the export keeps;
  4. the notes the MusicXML writes (ties joined, graces and bracketed hints
     left out) are matched against the notes of NAME.back.mid: same pitch,
     same onset and same length (within a 64th; staccato notes and notes
     after grace notes, which MuseScore plays shorter, by pitch and onset):
     whether MuseScore reads the file as written. Notes that overlap another
     of their pitch are counted apart, as MuseScore sounds one of them.
  5. velmora itself reads NAME.musicxml back and plays it (NAME.ours.mid):
     the source notes found there as in 3. ("ours"), what the export keeps
     for a reader that reads all of it (MuseScore 3.2 plays the swing and
     the staccato of MusicXML straight and full length).
  6. the notation itself, no playback between: MuseScore reads NAME.musicxml
     and writes what it read as NAME.back.musicxml; both files are read by
     the same reader (ties joined, bracketed hints kept) and every written
     note looked for among the notes read back with the same pitch, onset
     and written length (to a 10080th of a quarter: exact for any tuplet the
     writer writes). The rest are sorted by kind (see notation_match).
     Stricter, as printed: the written notes (tied pieces apart) back in
     their bar with the same spelling, staff, type, dots and tuplet.
     --notation-only runs this step alone.

Prints one line per score and the totals, and writes them as JSON with
--json. Usage:
  tools/score_roundtrip/roundtrip.py --velmora build/native/cli/velmora \
      --work /tmp/rt [--json out.json] [--no-pdf] [--notation-only] SCORE...
"""
import argparse
import collections
import json
import os
import re
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
TOLERANCE = 1 / 16  # quarter notes: a 64th


def written_notes(path, hints=False, bars=False):
    """(pitch, onset, length, loose) in quarter notes from a partwise MusicXML file;
    with hints, also the bracketed notes written silent (dynamics="0"); with
    bars, each also with the index of its bar and its onset in that bar."""
    root = ET.parse(path).getroot()
    notes = []
    for part in root.iter("part"):
        divisions = 1.0
        measure_start = 0.0
        open_ties = {}  # (staff, voice, pitch) -> index
        for bar, measure in enumerate(part.iter("measure")):
            cursor = 0.0
            longest = 0.0
            last_onset = 0.0
            grace_before = set()
            for el in measure:
                if el.tag == "attributes":
                    d = el.find("divisions")
                    if d is not None:
                        divisions = float(d.text)
                elif el.tag == "backup":
                    cursor -= float(el.find("duration").text) / divisions
                elif el.tag == "forward":
                    cursor += float(el.find("duration").text) / divisions
                    longest = max(longest, cursor)
                elif el.tag == "note":
                    voice = (el.findtext("staff") or "1", el.findtext("voice") or "1")
                    if el.find("grace") is not None:
                        grace_before.add(voice)
                        continue
                    dur = float(el.findtext("duration") or 0) / divisions
                    chord = el.find("chord") is not None
                    onset = last_onset if chord else cursor
                    if not chord:
                        last_onset = cursor
                        cursor += dur
                        longest = max(longest, cursor)
                    pitch_el = el.find("pitch")
                    if pitch_el is None or (el.get("dynamics") == "0" and not hints):
                        continue
                    pitch = 12 * (int(pitch_el.findtext("octave")) + 1) + STEPS[pitch_el.findtext("step")] + int(float(pitch_el.findtext("alter") or 0))
                    ties = {t.get("type") for t in el.findall("tie")}
                    key = (voice, pitch)
                    loose = voice in grace_before
                    if el.find("notations/articulations/staccato") is not None:
                        loose = "staccato"  # MuseScore may play it shorter
                    elif el.find("notations/articulations/accent") is not None or el.find("notations/articulations/strong-accent") is not None:
                        loose = loose or "accent"  # a marcato or accent the source may play shorter
                    if el.find("notations/arpeggiate") is not None:
                        loose = "rolled"  # played spread: its onset comes a little later
                    if "stop" in ties and key in open_ties:
                        i = open_ties.pop(key)
                        p, o, l, lo = notes[i][:4]
                        notes[i] = (p, o, l + dur, lo) + notes[i][4:]
                    else:
                        notes.append((pitch, measure_start + onset, dur, loose) + ((bar, onset) if bars else ()))
                        i = len(notes) - 1
                    if "start" in ties:
                        open_ties[key] = i
                    if not chord:
                        grace_before.discard(voice)
            measure_start += longest
    return notes


def variable_length(data, i):
    """A MIDI variable-length number at i, and the index after it."""
    n = 0
    while True:
        c = data[i]
        i += 1
        n = (n << 7) | (c & 0x7F)
        if c < 0x80:
            return n, i


def midi_notes(path, with_track=False):
    """(pitch, onset, length) in quarter notes, and the track's index after
    them with with_track."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError("not a MIDI file")
    _, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    pos = 14
    notes = []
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
                i += 1  # the meta event's type
            if status in (0xFF, 0xF0, 0xF7):
                n, i = variable_length(track, i)
                i += n
                continue
            kind = status & 0xF0
            size = 1 if kind in (0xC0, 0xD0) else 2
            args = track[i:i + size]
            i += size
            channel = status & 0x0F
            if kind == 0x90 and args[1] > 0:
                sounding[(channel, args[0])].append(tick)
            elif kind == 0x80 or (kind == 0x90 and args[1] == 0):
                if sounding[(channel, args[0])]:
                    start = sounding[(channel, args[0])].pop(0)
                    note = (args[0], start / division, (tick - start) / division)
                    notes.append(note + (t,) if with_track else note)
    return notes


def shared_pitches(expected):
    """Notes that overlap a written note of the same pitch (the other hand
    holding it, as the accordion's chord notes often do): MuseScore sounds one
    note per pitch there, so neither can come back as written."""
    shared = set()
    by_pitch = collections.defaultdict(list)
    for i, (p, o, l, _) in enumerate(expected):
        by_pitch[p].append((o, l, i))
    for notes in by_pitch.values():
        notes.sort()
        for k in range(1, len(notes)):
            for j in range(k - 1, -1, -1):
                o, l, i = notes[j]
                if o + l > notes[k][0] + 1e-9 and o < notes[k][0] + 1e-9:
                    shared.add(i)
                    shared.add(notes[k][2])
                if notes[k][0] - o > 64:
                    break
    return shared


def match(expected, played):
    """Counts of expected notes matched exactly, and by pitch and onset only."""
    by_key = collections.defaultdict(list)
    for p, o, l in played:
        by_key[(p, round(o * 16))].append(l)
    exact = onset_only = 0
    for p, o, l, loose in sorted(expected, key=lambda n: (n[1], n[0])):
        candidates = None
        spread = range(0, 9) if loose == "rolled" else ()
        for k in [round(o * 16) + d for d in (0, -1, 1)] + [round(o * 16) + d for d in spread]:
            if by_key.get((p, k)):
                candidates = by_key[(p, k)]
                break
        if candidates is None:
            continue
        best = min(range(len(candidates)), key=lambda j: abs(candidates[j] - l))
        length = candidates.pop(best)
        onset_only += 1
        if abs(length - l) <= TOLERANCE or (loose and length <= l + TOLERANCE):
            exact += 1
    return exact, onset_only


def source_match(source, back):
    """Source notes (MuseScore's playback of the score itself) that come back
    with the same pitch class, onset and length: the accordion's staff moves
    left-hand notes by octaves, so pitches are compared by class."""
    by_key = collections.defaultdict(list)
    for p, o, l in back:
        by_key[(p % 12, round(o * 16))].append(l)
    same = 0
    for p, o, l in source:
        lengths = [x for k in (-1, 0, 1) for x in by_key.get((p % 12, round(o * 16) + k), [])]
        if any(abs(x - l) <= TOLERANCE for x in lengths):
            same += 1
    return same


def written_forms(path):
    """Each written note as printed, tied pieces apart: (bar index, step,
    alter, octave, staff, type, dots, tuplet's actual notes, grace)."""
    forms = collections.Counter()
    for part in ET.parse(path).getroot().iter("part"):
        for bar, measure in enumerate(part.iter("measure")):
            for el in measure.iter("note"):
                p = el.find("pitch")
                if p is None:
                    continue
                tm = el.find("time-modification")
                forms[(bar, p.findtext("step"), int(float(p.findtext("alter") or 0)), p.findtext("octave"),
                       el.findtext("staff") or "1", el.findtext("type"), len(el.findall("dot")),
                       tm.findtext("actual-notes") if tm is not None else None, el.find("grace") is not None)] += 1
    return forms


GRID = 10080  # per quarter: 2^5 * 3^2 * 5 * 7, any tuplet of a 32nd


def notation_match(ours, back):
    """How the notes we write come back when MuseScore reads them as notation:
    the count of notes back with the same pitch, onset (bar and place in the
    bar, so that one bar read otherwise does not move all that follow) and
    written length, and
    the rest by kind, each matched note used once:
      length   same pitch and onset, another length
      pitch    same onset and length, another pitch (spelling or octave)
      onset    same pitch and length, another onset
      missing  none of these
    and "extra": notes read back that we did not write."""
    def key(n):
        return (n[0], (n[4], round(n[5] * GRID)), round(n[2] * GRID))

    def distance(a, b):
        return (abs(a[1][0] - b[1][0]), abs(a[1][1] - b[1][1]))
    left = collections.Counter(key(n) for n in back)
    lost = []
    same = 0
    for n in ours:
        k = key(n)
        if left[k]:
            left[k] -= 1
            same += 1
        else:
            lost.append(k)
    kinds = collections.Counter()
    examples = collections.defaultdict(list)
    rules = (("length", lambda a, b: a[0] == b[0] and a[1] == b[1]),
             ("pitch", lambda a, b: a[1] == b[1] and a[2] == b[2]),
             ("onset", lambda a, b: a[0] == b[0] and a[2] == b[2]))
    for k in lost:
        kind = "missing"
        for name, fits in rules:
            found = next((b for b in sorted(left, key=lambda b: distance(k, b)) if left[b] and fits(k, b)), None)
            if found:
                left[found] -= 1
                kind = name
                break
        kinds[kind] += 1
        examples[kind].append((k[0], k[1][0], k[1][1] / GRID, k[2] / GRID))
    kinds["extra"] = sum(left.values())
    return same, dict(kinds), dict(examples)


def pdf_pages(path):
    try:
        out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout
        m = re.search(r"^Pages:\s+(\d+)", out, re.M)
        return int(m.group(1)) if m else None
    except (OSError, subprocess.TimeoutExpired):
        return None


def mscore(args, log):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    r = subprocess.run(["timeout", "300", "mscore3"] + args, capture_output=True, text=True, env=env)
    with open(log, "a") as f:
        f.write(r.stdout + r.stderr)
    return r.stdout + r.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--json")
    ap.add_argument("--no-pdf", action="store_true")
    ap.add_argument("--notation-only", action="store_true")
    ap.add_argument("scores", nargs="+")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    rows = []
    for score in a.scores:
        name = os.path.splitext(os.path.basename(score))[0]
        base = os.path.join(a.work, name)
        row = {"name": name}
        started = time.monotonic()
        r = subprocess.run([a.velmora, "convert", score, "-o", base + ".musicxml"], capture_output=True, text=True)
        row["writeSeconds"] = round(time.monotonic() - started, 3)
        if r.returncode != 0:
            row["error"] = (r.stderr or r.stdout).strip()[:200]
            rows.append(row)
            print(f"{name}: convert failed: {row['error']}")
            continue
        log = base + ".mscore.log"
        if os.path.exists(log):
            os.remove(log)
        mscore(["-o", base + ".back.musicxml", base + ".musicxml"], log)
        ours = written_notes(base + ".musicxml", hints=True, bars=True)
        try:
            back = written_notes(base + ".back.musicxml", hints=True, bars=True)
            forms, forms_back = written_forms(base + ".musicxml"), written_forms(base + ".back.musicxml")
        except (OSError, ET.ParseError):
            back, forms, forms_back = [], written_forms(base + ".musicxml"), collections.Counter()
        same, kinds, _ = notation_match(ours, back)
        row.update(notationNotes=len(ours), notationSame=same, notationLost=kinds,
                   printedNotes=sum(forms.values()), printedSame=sum((forms & forms_back).values()))
        notation_line = (f"{same}/{len(ours)} notes read back as written by MuseScore "
                         f"({same / len(ours) if ours else 1:.1%}; "
                         + ", ".join(f"{v} {k}" for k, v in sorted(kinds.items()) if v) + "), "
                         f"{row['printedSame']}/{row['printedNotes']} printed alike")
        if a.notation_only:
            rows.append(row)
            print(f"{name}: {notation_line}")
            continue
        messages = mscore([base + ".musicxml", "-o", base + ".back.mid"], log)
        row["durationMessages"] = len(re.findall(r"calculated duration", messages))
        row["slurMessages"] = len(re.findall(r"slur", messages, re.I))
        expected = written_notes(base + ".musicxml")
        try:
            played = midi_notes(base + ".back.mid")
        except (OSError, ValueError):
            played = []
        mscore([score, "-o", base + ".source.mid"], log)
        try:
            source = midi_notes(base + ".source.mid")
        except (OSError, ValueError):
            source = []
        row.update(sourceNotes=len(source), sourceBack=source_match(source, played))
        subprocess.run([a.velmora, "convert", base + ".musicxml", "-o", base + ".ours.mid"], capture_output=True)
        try:
            row["sourceOurs"] = source_match(source, midi_notes(base + ".ours.mid"))
        except (OSError, ValueError):
            row["sourceOurs"] = 0
        exact, onsets = match(expected, played)
        shared = shared_pitches(expected)
        alone = [n for i, n in enumerate(expected) if i not in shared]
        exact_alone, _ = match(alone, played)
        row.update(notes=len(expected), exact=exact, sameOnset=onsets, notesAlone=len(alone), exactAlone=exact_alone)
        if not a.no_pdf:
            subprocess.run([a.velmora, "convert", score, "-o", base + ".pdf"], capture_output=True)
            mscore([score, "-o", base + ".mscore.pdf"], log)
            row["pages"] = pdf_pages(base + ".pdf")
            row["mscorePages"] = pdf_pages(base + ".mscore.pdf")
            # MuseScore engraving our export: the same two staves and marks.
            mscore([base + ".musicxml", "-o", base + ".export.mscore.pdf"], log)
            row["mscoreExportPages"] = pdf_pages(base + ".export.mscore.pdf")
        rows.append(row)
        share = exact / len(expected) if expected else 1
        print(f"{name}: {row['sourceBack']}/{len(source)} source notes back with their onset and length "
              f"({row['sourceOurs']} through velmora's own reader); "
              f"{exact}/{len(expected)} written notes exact ({share:.1%}), {onsets} same onset, "
              f"{exact_alone}/{len(alone)} exact of the notes no other note of their pitch overlaps, "
              f"{row['durationMessages']} duration and {row['slurMessages']} slur messages, "
              f"pages {row.get('pages')} vs MuseScore {row.get('mscorePages')} "
              f"({row.get('mscoreExportPages')} for our export)"
              f"; {notation_line}")
    total = sum(r.get("notes", 0) for r in rows)
    exact = sum(r.get("exact", 0) for r in rows)
    notation_notes = sum(r.get("notationNotes", 0) for r in rows)
    notation_same = sum(r.get("notationSame", 0) for r in rows)
    notation_lost = collections.Counter()
    for r in rows:
        notation_lost.update(r.get("notationLost", {}))
    summary = {
        "scores": len(rows),
        "notationNotes": notation_notes,
        "notationSame": notation_same,
        "notationShare": round(notation_same / notation_notes, 4) if notation_notes else None,
        "notationLost": dict(notation_lost),
        "printedNotes": sum(r.get("printedNotes", 0) for r in rows),
        "printedSame": sum(r.get("printedSame", 0) for r in rows),
        "notes": total,
        "exact": exact,
        "exactShare": round(exact / total, 4) if total else None,
        "sourceNotes": sum(r.get("sourceNotes", 0) for r in rows),
        "sourceBack": sum(r.get("sourceBack", 0) for r in rows),
        "sourceOurs": sum(r.get("sourceOurs", 0) for r in rows),
        "notesAlone": sum(r.get("notesAlone", 0) for r in rows),
        "exactAlone": sum(r.get("exactAlone", 0) for r in rows),
        "durationMessages": sum(r.get("durationMessages", 0) for r in rows),
        "filesWithDurationMessages": sum(1 for r in rows if r.get("durationMessages")),
        "slurMessages": sum(r.get("slurMessages", 0) for r in rows),
        "filesWithSlurMessages": sum(1 for r in rows if r.get("slurMessages")),
        "pagesWithin30PercentOfTheExport": sum(1 for r in rows if r.get("pages") and r.get("mscoreExportPages") and abs(r["pages"] - r["mscoreExportPages"]) <= 0.3 * r["mscoreExportPages"]),
        "pagesWithin30Percent": sum(1 for r in rows if r.get("pages") and r.get("mscorePages") and abs(r["pages"] - r["mscorePages"]) <= 0.3 * r["mscorePages"]),
    }
    print(json.dumps(summary))
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"summary": summary, "scores": rows}, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
