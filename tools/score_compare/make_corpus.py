#!/usr/bin/env python3
"""Writes a small corpus of public-domain tunes as MusicXML, each showing
something a reader has to play right (slurs over rests, ties into a second
ending, words-only jumps, two-note tremolos, swing, a guitar with its TAB
staff, a long score), then has MuseScore 3 save every piece as .mscx and play
every file to MIDI:

  make_corpus.py OUTDIR [EXTRA.mscx|.mscz ...]

Extra MuseScore files (its demos) are saved as .musicxml and .mscx too.
OUTDIR then holds NAME.musicxml, NAME.mscx and NAME.<ext>.mid for each."""
import json, os, subprocess, sys

STEPS = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
TYPES = {1: '16th', 2: 'eighth', 3: 'eighth', 4: 'quarter', 6: 'quarter', 8: 'half', 12: 'half', 16: 'whole'}


def note(p, d, staff=1, voice=1, chord=False, extra='', notations='', tie=None, grace=False):
    """p: 'C4', 'F#5', 'Bb3' or 'r'; d: divisions (4 a quarter)."""
    s = '<note>'
    if grace:
        s += '<grace/>'
    if chord:
        s += '<chord/>'
    if p == 'r':
        s += '<rest/>'
    else:
        step, rest = p[0], p[1:]
        alter = 1 if rest.startswith('#') else -1 if rest.startswith('b') else 0
        octave = rest.lstrip('#b')
        s += '<pitch><step>%s</step>%s<octave>%s</octave></pitch>' % (
            step, '<alter>%d</alter>' % alter if alter else '', octave)
    if not grace:
        s += '<duration>%d</duration>' % d
    if tie:
        s += ''.join('<tie type="%s"/>' % t for t in tie)
    s += '<voice>%d</voice><type>%s</type>' % (voice, TYPES.get(d, 'quarter') if not grace else 'eighth')
    if d in (3, 6, 12) and not grace:
        s += '<dot/>'
    s += extra
    s += '<staff>%d</staff>' % staff
    n = notations
    if tie:
        n += ''.join('<tied type="%s"/>' % t for t in tie)
    if n:
        s += '<notations>%s</notations>' % n
    return s + '</note>'


def slur(t):
    return '<slur type="%s" number="1"/>' % t


def words(text, sound=''):
    return '<direction placement="above"><direction-type><words>%s</words></direction-type>%s</direction>' % (text, sound)


def score(title, parts, tempo=100):
    """parts: list of (name, measures, staves, staff_details); measures: lists of XML strings."""
    s = ['<?xml version="1.0" encoding="UTF-8"?>\n<score-partwise version="3.1">',
         '<work><work-title>%s</work-title></work><part-list>' % title]
    for i, (name, _, _, _) in enumerate(parts):
        s.append('<score-part id="P%d"><part-name>%s</part-name></score-part>' % (i + 1, name))
    s.append('</part-list>')
    for i, (name, measures, staves, details) in enumerate(parts):
        s.append('<part id="P%d">' % (i + 1))
        for m, content in enumerate(measures):
            s.append('<measure number="%d">' % (m + 1))
            if m == 0:
                s.append('<attributes><divisions>4</divisions><key><fifths>0</fifths></key>'
                         '<time><beats>4</beats><beat-type>4</beat-type></time>%s%s</attributes>' % (
                             '<staves>%d</staves>' % staves if staves > 1 else '', details))
                s.append('<direction><direction-type><metronome><beat-unit>quarter</beat-unit>'
                         '<per-minute>%d</per-minute></metronome></direction-type><sound tempo="%d"/></direction>' % (tempo, tempo))
            s.append(''.join(content))
            s.append('</measure>')
        s.append('</part>')
    s.append('</score-partwise>\n')
    return '\n'.join(s)


ODE = 'E4 E4 F4 G4 | G4 F4 E4 D4 | C4 C4 D4 E4 | E4 D4 D4 r | E4 E4 F4 G4 | G4 F4 E4 D4 | C4 C4 D4 E4 | D4 C4 C4 r'


def bars(text, d=4, slurred=False):
    out = []
    for bar in text.split('|'):
        ps = bar.split()
        ms = []
        for k, p in enumerate(ps):
            nt = ''
            if slurred and p != 'r':
                if k == 0:
                    nt = slur('start')
                elif k == len(ps) - 1 or ps[k + 1] == 'r':
                    nt = slur('stop')
            ms.append(note(p, d, notations=nt))
        out.append(ms)
    return out


def ode_slurs_over_rests():
    # Slurs written the way some programs write them: one slur over a phrase
    # that ends on a rest, and a slur that spans a whole-bar rest.
    ms = bars(ODE)
    ms[0][0] = note('E4', 4, notations=slur('start'))
    ms[4][0] = note('E4', 4, notations=slur('stop'))  # the slur runs over the rest of bar 4
    bass = [[note('C3', 16, notations=slur('start') if i == 0 else slur('stop') if i == 7 else '')] if i % 2 == 0 else
            [note('r', 16)] for i in range(8)]
    return score('Ode to Joy (slurs over rests)', [('Melody', ms, 1, ''), ('Bass', bass, 1, '')])


def twinkle_voltas():
    # Twinkle, Twinkle: a repeat with two endings; the last note of the first
    # ending is tied on into the second ending, which has no tie stop.
    t = 'C4 C4 G4 G4 | A4 A4 G4 G4 | F4 F4 E4 E4'
    ms = bars(t)
    ms[0].insert(0, '<barline location="left"><repeat direction="forward"/></barline>')
    ms.append(['<barline location="left"><ending number="1" type="start"/></barline>',
               note('D4', 4), note('D4', 4), note('G4', 8, tie=['start']),
               '<barline location="right"><ending number="1" type="stop"/><repeat direction="backward"/></barline>'])
    ms.append(['<barline location="left"><ending number="2" type="start"/></barline>',
               note('G4', 4), note('D4', 4), note('C4', 8),
               '<barline location="right"><ending number="2" type="discontinue"/></barline>'])
    return score('Twinkle, Twinkle (voltas)', [('Melody', ms, 1, '')])


def au_clair_jumps():
    # Au clair de la lune with its jumps written only as words.
    a = bars('C4 C4 C4 D4 | E4 r D4 r | C4 E4 D4 D4 | C4 r r r | D4 D4 D4 D4 | A3 r A3 r | D4 C4 B3 A3 | G3 r r r')
    a[1].insert(0, '<direction><direction-type><segno/></direction-type></direction>')
    a[3].insert(0, words('To Coda'))
    a[7].append(words('D.S. al Coda'))
    a.append(['<direction><direction-type><coda/></direction-type></direction>', note('C4', 16)])
    b = bars('G4 A4 B4 C5 | D5 D5 C5 r | B4 B4 A4 r | G4 r r r | E4 E4 E4 E4 | F4 r r r')
    b[3].insert(0, words('Fine'))
    b[5].append(words('D.C. al Fine'))
    return [('au_clair_ds_al_coda', score('Au clair de la lune (D.S. al Coda in words)', [('Melody', a, 1, '')])),
            ('frere_dc_al_fine', score('Frere Jacques (D.C. al Fine in words)', [('Melody', b, 1, '')]))]


def tremolos():
    # Two half notes of a tremolo fill a half: each is written a quarter long.
    tm = '<time-modification><actual-notes>2</actual-notes><normal-notes>1</normal-notes></time-modification>'
    ms = []
    for bar in range(4):
        m = []
        for k, (lo, hi) in enumerate([('C4', 'E4'), ('D4', 'F4')]):
            for p, t in ((lo, 'start'), (hi, 'stop')):
                n = note(p, 4, extra=tm, notations='<ornaments><tremolo type="%s">2</tremolo></ornaments>' % t)
                m.append(n.replace('<type>quarter</type>', '<type>half</type>'))
        ms.append(m)
    return score('Tremolo study', [('Piano', ms, 1, '')])


def graces_after():
    ms = bars('C5 D5 E5 F5 | G5 r G5 r | A5 G5 F5 E5 | D5 C5 C5 r')
    # Graces that lead on from a note: written after it, before the next beat.
    ms[1] = [note('G5', 4), note('A5', 0, grace=True), note('F5', 0, grace=True), note('r', 4),
             note('G5', 4), note('r', 4)]
    return score('Graces after a note', [('Flute', ms, 1, '')])


def swing_blues(kind):
    line = 'C4 E4 G4 A4 Bb4 A4 G4 E4'
    ms = []
    for bar in range(4):
        ms.append([note(p, 2) for p in line.split()])
    if kind == 'swing':
        ms[0].insert(0, '<direction><direction-type><words>Swing</words></direction-type><sound><swing><first>2</first>'
                        '<second>1</second><swing-type>eighth</swing-type></swing></sound></direction>')
    return score('Blues in C (%s)' % kind, [('Sax', ms, 1, '')])


def guitar_tab():
    melody = 'E4 G4 B4 E5 | D5 B4 G4 D4 | C4 E4 G4 C5 | B4 G4 E4 r'
    ms = []
    for bar, text in enumerate(melody.split('|')):
        m = [note(p, 4, staff=1) for p in text.split()]
        m.append('<backup><duration>16</duration></backup>')
        m += [note(p, 4, staff=2, voice=5, notations='<technical><string>1</string><fret>0</fret></technical>' if p != 'r' else '')
              for p in text.split()]
        ms.append(m)
    details = ('<clef number="1"><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef>'
               '<clef number="2"><sign>TAB</sign><line>5</line></clef>'
               '<staff-details number="2"><staff-lines>6</staff-lines></staff-details>')
    return score('Guitar study with TAB', [('Guitar', ms, 2, details)])


def minuet_repeats():
    # Petzold's Minuet in G, first strain, repeated, over a simple bass.
    top = ('D5:4 G4:2 A4:2 B4:2 C5:2 | D5:4 G4:4 G4:4 | E5:4 C5:2 D5:2 E5:2 F#5:2 | G5:4 G4:4 G4:4 | '
           'C5:4 D5:2 C5:2 B4:2 A4:2 | B4:4 C5:2 B4:2 A4:2 G4:2 | F#4:4 G4:2 A4:2 B4:2 G4:2 | A4:12')
    bass = 'G3:8 A3:4 | B3:12 | C4:12 | B3:12 | A3:12 | G3:12 | D4:4 B3:4 G3:4 | D4:4 D3:8'

    def line(text, staff):
        out = []
        for bar in text.split('|'):
            out.append([note(p.split(':')[0], int(p.split(':')[1]), staff=staff) for p in bar.split()])
        return out
    parts = []
    for name, text in (('Harpsichord', top), ('Bass', bass)):
        ms = line(text, 1)
        ms[0].insert(0, '<barline location="left"><repeat direction="forward"/></barline>')
        ms[-1].append('<barline location="right"><repeat direction="backward"/></barline>')
        parts.append((name, ms, 1, ''))
    return score('Minuet in G (repeated strain)', parts)


def amazing_grace():
    # Amazing Grace in 3/4 as 4/4 bars of three beats with a pickup would
    # need a second metre; written here with ties over the bar and a fermata.
    m = [[note('r', 8), note('G4', 4), note('C5', 4, tie=['start'])],
         [note('C5', 4, tie=['stop']), note('E5', 2), note('C5', 2), note('E5', 8)],
         [note('D5', 4), note('C5', 8, tie=['start']), note('C5', 4, tie=['stop'])],
         [note('A4', 4), note('G4', 8, notations='<fermata/>'), note('r', 4)]]
    return score('Amazing Grace (ties and a fermata)', [('Voice', m, 1, '')])


def chorale_two_voices():
    # Two voices on one staff, with a unison, and a tie in the lower voice that
    # some programs write without its stop: it ends in the voice's next E.
    sop = [['C5', 'B4', 'A4', 'G4'], ['A4', 'B4', 'C5', 'C5']]
    alto = [['E4', 'G4', 'F4', 'E4'], ['F4', 'F4', 'E4', 'C5']]
    ms = []
    for b in range(2):
        m = [note(p, 4, voice=1) for p in sop[b]]
        m.append('<backup><duration>16</duration></backup>')
        for k, p in enumerate(alto[b]):
            tie = ['start'] if (b, k) == (0, 3) else None  # a tie left without its stop
            m.append(note(p, 4, voice=2, tie=tie))
        ms.append(m)
    return score('Chorale in two voices', [('Organ', ms, 1, '')])


def ornaments_study():
    ms = [[note('C5', 8, notations='<ornaments><trill-mark/></ornaments>'), note('D5', 8)],
          [note('E5', 4, notations='<ornaments><mordent/></ornaments>'), note('F5', 4),
           note('G5', 4, notations='<ornaments><turn/></ornaments>'), note('r', 4)],
          [note('D5', 0, grace=True), note('C5', 8), note('B4', 0, grace=True), note('A4', 0, grace=True), note('G4', 8)]]
    return score('Ornaments study', [('Violin', ms, 1, '')])


def staccato_and_accents():
    arts = ['<articulations><staccato/></articulations>', '<articulations><accent/></articulations>',
            '<articulations><tenuto/></articulations>', '<articulations><staccatissimo/></articulations>']
    ms = [[note(p, 4, notations=arts[k % 4]) for k, p in enumerate(bar.split())]
          for bar in 'C5 D5 E5 F5 | G5 F5 E5 D5 | C5 E5 G5 C6'.split('|')]
    return score('Articulations', [('Clarinet', ms, 1, '')])


def long_score(bars_count):
    ms = [[note(p, 4) for p in 'C4 E4 G4 C5'.split()] for _ in range(bars_count)]
    return score('Long exercise', [('Piano', ms, 1, '')], tempo=240)


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    pieces = [('ode_slurs_over_rests', ode_slurs_over_rests()), ('twinkle_voltas', twinkle_voltas()),
              ('tremolos', tremolos()), ('graces_after', graces_after()), ('swing_blues', swing_blues('swing')),
              ('straight_blues', swing_blues('straight')), ('guitar_tab', guitar_tab()), ('long_exercise', long_score(600)),
              ('minuet_repeats', minuet_repeats()), ('amazing_grace', amazing_grace()),
              ('chorale_two_voices', chorale_two_voices()), ('ornaments_study', ornaments_study()),
              ('articulations', staccato_and_accents())]
    pieces += au_clair_jumps()
    jobs = []
    for name, text in pieces:
        path = os.path.join(out, name + '.musicxml')
        open(path, 'w').write(text)
        jobs.append({'in': path, 'out': [os.path.join(out, name + '.mscx')]})
    for extra in sys.argv[2:]:
        name = os.path.splitext(os.path.basename(extra))[0]
        jobs.append({'in': os.path.abspath(extra),
                     'out': [os.path.join(out, name + '.musicxml'), os.path.join(out, name + '.mscx')]})
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')

    def run(job):
        with open(os.path.join(out, 'job.json'), 'w') as f:
            json.dump(job, f)
        subprocess.run(['mscore3', '-j', os.path.join(out, 'job.json')], env=env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run(jobs)
    files = sorted(f for f in os.listdir(out) if f.endswith(('.musicxml', '.mscx')))
    run([{'in': os.path.join(out, f), 'out': [os.path.join(out, f + '.mid')]} for f in files])
    os.remove(os.path.join(out, 'job.json'))


if __name__ == '__main__':
    main()
