#!/usr/bin/env python3
"""Writes the lead sheets of the accompaniment tests as MusicXML: traditional
melodies with chord symbols typed in (harmony elements with root, kind,
degrees and bass). MuseScore 3 then turns some of them into .mscx and .mxl:

  python3 make_leadsheets.py && for f in amazing_grace camptown home_on_the_range; do
    QT_QPA_PLATFORM=offscreen mscore3 -o $f.mscx $f.musicxml; done
"""
import re

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
KINDS = [  # written kind text -> MusicXML kind, degrees (value, alter, type)
    ("m7b5", "half-diminished", []), ("m(maj7)", "major-minor", []), ("maj7#11", "major-seventh", [(11, 1, "add")]),
    ("maj13", "major-13th", []), ("maj9", "major-ninth", []), ("maj7", "major-seventh", []),
    ("m6/9", "minor-sixth", [(9, 0, "add")]), ("m11", "minor-11th", []), ("m9", "minor-ninth", []),
    ("m6", "minor-sixth", []), ("m7", "minor-seventh", []), ("m", "minor", []),
    ("dim7", "diminished-seventh", []), ("dim", "diminished", []), ("aug7", "augmented-seventh", []),
    ("aug", "augmented", []), ("+", "augmented", []), ("7sus4", "dominant", [(4, 0, "add"), (3, 0, "subtract")]),
    ("7b9", "dominant", [(9, -1, "add")]), ("7#9", "dominant", [(9, 1, "add")]), ("7b13", "dominant", [(13, -1, "add")]),
    ("7#5", "dominant", [(5, 1, "alter")]), ("7b5", "dominant", [(5, -1, "alter")]),
    ("6/9", "major-sixth", [(9, 0, "add")]), ("13", "dominant-13th", []), ("11", "dominant-11th", []),
    ("9", "dominant-ninth", []), ("7", "dominant", []), ("6", "major-sixth", []), ("add9", "major", [(9, 0, "add")]),
    ("7alt", "dominant", [(9, -1, "add"), (9, 1, "add"), (5, 1, "alter")]), ("9sus4", "dominant-ninth", [(4, 0, "add"), (3, 0, "subtract")]),
    ("maj7#5", "major-seventh", [(5, 1, "alter")]), ("sus2", "suspended-second", []), ("sus4", "suspended-fourth", []), ("5", "power", []), ("", "major", []),
]

SONGS = {
    # name: (title, time, fifths, melody "pitch:beats ...", chords "bar.beat:symbol ...")
    "twinkle": ("Twinkle, Twinkle, Little Star", (4, 4), 0,
                "C4:1 C4:1 G4:1 G4:1 A4:1 A4:1 G4:2 F4:1 F4:1 E4:1 E4:1 D4:1 D4:1 C4:2 "
                "G4:1 G4:1 F4:1 F4:1 E4:1 E4:1 D4:2 G4:1 G4:1 F4:1 F4:1 E4:1 E4:1 D4:2 "
                "C4:1 C4:1 G4:1 G4:1 A4:1 A4:1 G4:2 F4:1 F4:1 E4:1 E4:1 D4:1 D4:1 C4:2",
                "1.1:C 1.3:C/E 2.1:F 2.3:C 3.1:Fmaj7 3.3:C6 4.1:Dm7 4.3:G7 5.1:C 5.3:Em7 6.1:Am 6.3:G7sus4 "
                "7.1:C 7.3:F 8.1:F 8.3:C 9.1:Fmaj7 9.3:C 10.1:G7 10.3:C 11.1:C 11.3:F 12.1:C/G 12.3:G7"),
    "amazing_grace": ("Amazing Grace", (3, 4), 1,
                      "r:2 D4:1 G4:2 B4:0.5 G4:0.5 B4:2 A4:1 G4:2 E4:1 D4:2 D4:1 G4:2 B4:0.5 G4:0.5 B4:2 A4:1 "
                      "D5:3 D5:2 B4:1 D5:2 B4:0.5 G4:0.5 B4:2 A4:1 G4:2 E4:1 D4:2 D4:1 G4:2 B4:0.5 G4:0.5 B4:2 A4:1 G4:3",
                      "1.3:G 2.1:G 3.1:G7 4.1:C 5.1:G/D 6.1:Em 7.1:Am7 8.1:D7 9.1:Gmaj7 10.1:G 11.1:Cadd9 12.1:G "
                      "13.1:Em 14.1:D 15.1:Am7 15.3:D7 16.1:G"),
    "silent_night": ("Silent Night", (6, 8), -2,
                     "F4:1.5 G4:0.5 F4:1 D4:3 F4:1.5 G4:0.5 F4:1 D4:3 C5:2 C5:1 A4:3 Bb4:2 Bb4:1 F4:3 "
                     "G4:2 G4:1 Bb4:1.5 A4:0.5 G4:1 F4:1.5 G4:0.5 F4:1 D4:3 G4:2 G4:1 Bb4:1.5 A4:0.5 G4:1 "
                     "F4:1.5 G4:0.5 F4:1 D4:3 C5:2 C5:1 Eb5:1.5 C5:0.5 A4:1 Bb4:3 D5:3 Bb4:1 F4:1 D4:1 F4:1.5 Eb4:0.5 C4:1 Bb3:6",
                     "1.1:Bb 3.1:Bb6 5.1:F7 6.1:F7sus4 7.1:Bb 8.1:Bb/F 9.1:Eb 10.1:Bb 11.1:Ebmaj7 12.1:Bb "
                     "13.1:F9 14.1:Bb 15.1:Gm 16.1:Cm7 17.1:F7 18.1:Bb 19.1:Bb 19.4:F7 20.1:Bb"),
    "greensleeves": ("Greensleeves", (6, 8), 0,
                     "r:2 A4:1 C5:2 D5:1 E5:1.5 F5:0.5 E5:1 D5:2 B4:1 G4:1.5 A4:0.5 B4:1 C5:2 A4:1 A4:1.5 G#4:0.5 A4:1 "
                     "B4:2 G#4:1 E4:2 A4:1 C5:2 D5:1 E5:1.5 F5:0.5 E5:1 D5:2 B4:1 G4:1.5 A4:0.5 B4:1 C5:1.5 B4:0.5 A4:1 "
                     "G#4:1.5 F#4:0.5 G#4:1 A4:3",
                     "1.3:Am 2.1:Am 3.1:G 4.1:Em7 5.1:Am/G 6.1:Fmaj7 7.1:E7b9 8.1:E7 9.1:Am 10.1:G 11.1:Bm7b5 12.1:Dm "
                     "13.1:E7#9 14.1:Am"),
    "saints": ("When the Saints Go Marching In", (2, 2), -1,
               "r:1 F4:1 A4:1 Bb4:1 C5:4 r:1 F4:1 A4:1 Bb4:1 C5:4 r:1 F4:1 A4:1 Bb4:1 C5:2 A4:2 F4:2 A4:2 G4:4 "
               "r:2 A4:1 G4:1 F4:3 F4:1 A4:2 C5:2 C5:1 Bb4:3 r:1 A4:1 Bb4:1 C5:2 A4:2 F4:2 G4:2 F4:4",
               "1.2:F 2.1:F 3.1:F/C 4.1:F 5.1:F7 6.1:F 7.1:D7 8.1:Gm7 8.2:C9 9.1:C7 10.1:F 11.1:F7 12.1:Bb 13.1:Bbm6 "
               "14.1:F/C 14.2:D7 15.1:Gm7 15.2:C7 16.1:F6/9"),
    "frere_jacques": ("Frère Jacques", (4, 4), 2,
                      "D4:1 E4:1 F#4:1 D4:1 D4:1 E4:1 F#4:1 D4:1 F#4:1 G4:1 A4:2 F#4:1 G4:1 A4:2 "
                      "A4:0.5 B4:0.5 A4:0.5 G4:0.5 F#4:1 D4:1 A4:0.5 B4:0.5 A4:0.5 G4:0.5 F#4:1 D4:1 D4:1 A3:1 D4:2 D4:1 A3:1 D4:2",
                      "1.1:Dmaj9 2.1:Bm 2.3:F#m7 3.1:G 3.3:Em9 4.1:A13 5.1:D 5.3:Bdim7 6.1:Gm6 6.3:A7 7.1:D 7.3:A7 8.1:D"),
    "camptown": ("Camptown Races", (2, 4), 0,
                 "G4:0.5 G4:0.5 E4:0.5 G4:0.5 A4:0.5 G4:0.5 E4:1 E4:0.5 D4:1.5 E4:0.5 D4:1.5 "
                 "G4:0.5 G4:0.5 E4:0.5 G4:0.5 A4:0.5 G4:0.5 E4:1 D4:0.5 E4:0.5 D4:0.5 C4:0.5 C4:2 "
                 "C4:0.75 C4:0.25 E4:0.5 G4:0.5 C5:2 A4:0.75 A4:0.25 C5:0.5 A4:0.5 G4:1.5 E4:0.5 "
                 "G4:0.5 G4:0.5 E4:0.5 E4:0.5 G4:0.5 G4:0.5 E4:1 D4:0.5 E4:0.5 D4:0.5 C4:0.5 C4:2",
                 "1.1:C 2.1:A7 3.1:D9 4.1:G7 5.1:C 6.1:C+ 7.1:G9 7.2:Gaug7 8.1:C 9.1:C7 10.1:F 11.1:Cdim 12.1:C "
                 "13.1:C 14.1:C 15.1:G7 15.2:G7b5 16.1:C"),
    "scarborough": ("Scarborough Fair", (3, 4), -1,
                    "D4:2 D4:1 A4:2 A4:1 E4:1.5 F4:0.5 E4:1 D4:3 r:1 A4:1 C5:1 D5:2 C5:1 A4:1 B4:1 G4:1 A4:3 "
                    "r:2 D5:1 D5:2 D5:1 C5:2 A4:1 A4:1 G4:1 F4:1 E4:1 C4:2 D4:2 A4:1 G4:2 F4:1 E4:1 D4:1 C4:1 D4:3",
                    "1.1:Dm 2.1:Dm(maj7) 3.1:Dm7 3.3:C 4.1:Dm 5.1:F 6.1:Dm6 7.1:Csus2 8.1:A7#5 9.1:Am11 10.1:Dm "
                    "11.1:Am 12.1:C 13.1:F 14.1:Gm 15.1:Dm/A 16.1:D5 16.3:A7"),
    "auld_lang_syne": ("Auld Lang Syne", (4, 4), -1,
                       "r:3 C4:1 F4:1.5 F4:0.5 F4:1 A4:1 G4:1.5 F4:0.5 G4:1 A4:0.5 G4:0.5 F4:1.5 F4:0.5 A4:1 C5:1 "
                       "D5:3 D5:1 C5:1.5 A4:0.5 A4:1 F4:1 G4:1.5 F4:0.5 G4:1 A4:0.5 G4:0.5 F4:1.5 D4:0.5 D4:1 C4:1 F4:3 r:1",
                       "1.4:C7 2.1:Fmaj7 2.3:Dm9 3.1:Gm11 3.3:C13 4.1:Fmaj13 4.3:F7 5.1:Bbmaj7#11 5.3:Bbm6 "
                       "6.1:Am7 6.3:D7b13 7.1:Gm7 7.3:C7b9 8.1:Am7 8.3:Dm7 9.1:Gm9 9.3:C7sus4 10.1:F6/9 10.3:F"),
    "home_on_the_range": ("Home on the Range", (3, 4), 0,
                          "G4:1 G4:1 C5:1 D5:1 E5:2 C5:0.5 B4:0.5 A4:1 F4:1 F4:1 F4:2 F4:1 G4:1 A4:1 F4:1 E4:2 "
                          "C4:1 C4:1 E4:1 D4:1 C4:2 r:1 B3:1 C4:1 D4:1 E4:3 E4:3",
                          "1.1:C 2.1:C7 3.1:F 4.1:Fm 5.1:C/G 6.1:D7/F# 7.1:G7/B 8.1:G 9.1:C 10.1:Fm6 11.1:C/E 12.1:C"),
    "lesnoto": ("Lesnoto (7/8 dance)", (7, 8), 0,
                "E4:1.5 F4:1 G4:1 A4:1.5 G4:1 F4:1 E4:1.5 D4:1 E4:1 F4:1.5 E4:1 D4:1 C4:3.5 "
                "E4:1.5 G4:1 A4:1 B4:1.5 A4:1 G4:1 A4:3.5 A4:3.5",
                "1.1:Am 2.1:Dm 3.1:E7alt 4.1:Am6/9 5.1:Am 6.1:E9sus4 7.1:Fmaj7#5 8.1:E7 9.1:Am"),
    "five_four": ("In Five (after a folk song)", (5, 4), 3,
                  "A4:1 C#5:1 E5:1 D5:1 C#5:1 B4:2 A4:1 B4:2 C#5:1 A4:1 F#4:1 G#4:1 A4:1 A4:5 "
                  "E5:1 D5:1 C#5:1 B4:2 A4:1 G#4:1 F#4:1 E4:2 A4:5",
                  "1.1:A 1.4:D 2.1:E7 2.4:A 3.1:F#m 3.4:C#m7 4.1:Dmaj7 4.4:E7 5.1:A 5.4:D6 6.1:E9 7.1:A"),
}


def midi(name):
    m = re.fullmatch(r"([A-G])(#|b)?(-?\d)", name)
    step, acc, octave = m.groups()
    return step, {"#": 1, "b": -1, None: 0}[acc], int(octave)


def harmony(symbol):
    m = re.fullmatch(r"([A-G])(#|b)?(.*?)(?:/([A-G])(#|b)?)?", symbol)
    step, acc, kind, bstep, bacc = m.groups()
    value, degrees = next((k, d) for t, k, d in KINDS if t == kind)
    out = f"<harmony><root><root-step>{step}</root-step>"
    if acc:
        out += f"<root-alter>{1 if acc == '#' else -1}</root-alter>"
    out += f"</root><kind text='{kind}'>{value}</kind>" if kind else f"</root><kind>{value}</kind>"
    if bstep:
        out += f"<bass><bass-step>{bstep}</bass-step>"
        if bacc:
            out += f"<bass-alter>{1 if bacc == '#' else -1}</bass-alter>"
        out += "</bass>"
    for v, a, t in degrees:
        out += f"<degree><degree-value>{v}</degree-value><degree-alter>{a}</degree-alter><degree-type>{t}</degree-type></degree>"
    return out + "</harmony>"


TYPES = {0.25: ("16th", 0), 0.5: ("eighth", 0), 0.75: ("eighth", 1), 1: ("quarter", 0), 1.5: ("quarter", 1),
         2: ("half", 0), 3: ("half", 1), 4: ("whole", 0), 6: ("whole", 1)}


def write(name, title, time, fifths, melody, chords):
    num, den = time
    div = 4  # divisions per quarter
    beat = 4 / den  # quarters per beat of the metre
    bar_len = round(num * beat * div)
    chord_at = {}
    for c in chords.split():
        pos, sym = c.split(":")
        bar, b = pos.split(".")
        chord_at[(int(bar) - 1) * bar_len + round((float(b) - 1) * beat * div)] = sym
    events = []
    t = 0
    for tok in melody.split():
        pitch, beats = tok.split(":")
        length = round(float(beats) * div)  # melody lengths in quarter notes
        events.append((t, pitch, length))
        t += length
    bars = -(-t // bar_len)
    measures = []
    for b in range(bars):
        start, end = b * bar_len, (b + 1) * bar_len
        xml = f"<measure number='{b + 1}'>"
        if b == 0:
            xml += (f"<attributes><divisions>{div}</divisions><key><fifths>{fifths}</fifths></key>"
                    f"<time><beats>{num}</beats><beat-type>{den}</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>")
        pos = start
        for (et, pitch, length) in events:
            if et + length <= start or et >= end:
                continue
            s, e = max(et, start), min(et + length, end)
            # chords at onsets inside this piece of the note
            for ct in sorted(chord_at):
                if s <= ct < e:
                    if ct > pos:
                        pass
                    off = ct - s
                    h = harmony(chord_at[ct])
                    xml += h.replace("</harmony>", f"<offset>{off}</offset></harmony>") if off else h
            dur = e - s
            quarters = dur / div / (4 / den) * (4 / den)
            tie = ""
            body = "<rest/>" if pitch == "r" else ""
            if pitch != "r":
                st, alt, octv = midi(pitch)
                body = f"<pitch><step>{st}</step>{f'<alter>{alt}</alter>' if alt else ''}<octave>{octv}</octave></pitch>"
                if et < s:
                    tie += "<tie type='stop'/>"
                if et + length > e:
                    tie += "<tie type='start'/>"
            kind = TYPES.get(dur / div)
            typ = f"<type>{kind[0]}</type>" + "<dot/>" * kind[1] if kind else ""
            xml += f"<note>{body}<duration>{dur}</duration>{tie}<voice>1</voice>{typ}</note>"
            pos = e
        if pos < end:
            xml += f"<note><rest/><duration>{end - pos}</duration><voice>1</voice></note>"
        measures.append(xml + "</measure>")
    doc = ("<?xml version='1.0' encoding='UTF-8'?>\n<score-partwise version='3.1'>"
           f"<work><work-title>{title}</work-title></work><part-list><score-part id='P1'><part-name>Melody</part-name></score-part></part-list>"
           f"<part id='P1'>{''.join(measures)}</part></score-partwise>\n")
    with open(f"{name}.musicxml", "w") as f:
        f.write(doc)


if __name__ == "__main__":
    for name, song in SONGS.items():
        write(name, *song)
