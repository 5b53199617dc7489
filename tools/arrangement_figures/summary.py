#!/usr/bin/env python3
"""Per rule, the totals of arrangement_figures runs side by side, each against
its aim; the first run is the baseline that the right hand's same-finger
steps and the checker's passes are held to.

  summary.py FIGURES-1.txt [FIGURES-2.txt ...]
"""
import re
import sys


def totals(path):
    line = next(l for l in open(path) if l.startswith("TOTAL"))
    parts = [p.strip() for p in line[len("TOTAL"):].split("|")]
    nums = lambda p: [int(x) for x in re.findall(r"\d+", re.sub(r"\([^)]*\)", "", p))]
    chords, foreign, avoidable = nums(parts[0])
    after, after_foreign, after_avoidable = nums(parts[1])
    thirds, counterbass = nums(parts[2])
    moves, long_quick = nums(parts[3])
    switches = nums(parts[4])[-1]
    runs = nums(parts[5])[-1]
    steps, legato = nums(parts[6])
    free, onsets, lines = nums(parts[7])
    clean, pieces = nums(parts[8])
    return locals()


def pct(a, b):
    return f"{100.0 * a / b:.1f}%" if b else "-"


def main():
    runs = [totals(p) for p in sys.argv[1:]]
    base = runs[0]
    rules = [
        ("chords adding a foreign pitch class, avoidable: own bass", lambda t: f"{t['avoidable']} of {t['chords']}",
         lambda t: t["avoidable"] == 0, "0"),
        ("  ... over the bass just played in the bar", lambda t: f"{t['after_avoidable']} of {t['after']}",
         lambda t: t["after_avoidable"] == 0, "0"),
        ("thirds of a neighbouring chord on the counterbass",
         lambda t: f"{t['counterbass']} of {t['thirds']} ({pct(t['counterbass'], t['thirds'])})",
         lambda t: t["thirds"] == 0 or t["counterbass"] >= 0.7 * t["thirds"], ">= 70%"),
        ("moves of 4+ columns within a crotchet",
         lambda t: f"{t['long_quick']} of {t['moves']} ({pct(t['long_quick'], t['moves'])})",
         lambda t: t["long_quick"] <= 0.05 * t["moves"], "<= 5%"),
        ("one-bar system switches", lambda t: str(t["switches"]), lambda t: t["switches"] == 0, "0"),
        ("runs of four quick basses on one finger", lambda t: str(t["runs"]), lambda t: t["runs"] == 0, "0"),
        ("right-hand same-finger legato steps", lambda t: f"{t['legato']} of {t['steps']}",
         lambda t: t["legato"] <= 0.1 * base["legato"], f"<= {0.1 * base['legato']:g}"),
        ("arrangements the checker passes", lambda t: f"{t['clean']} of {t['pieces']}",
         lambda t: t["clean"] >= base["clean"], f">= {base['clean']}"),
        ("left onsets on free bass (for information)", lambda t: f"{t['free']} of {t['onsets']}", None, ""),
    ]
    width = max(len(r[0]) for r in rules)
    print(" " * width + "".join(f"  {'run ' + str(k + 1):>28}" for k in range(len(runs))) + "  aim")
    for name, show, ok, aim in rules:
        cells = "".join(f"  {show(t) + ('' if ok is None else ' ok' if ok(t) else ' MISS'):>28}" for t in runs)
        print(f"{name:<{width}}{cells}  {aim}")


if __name__ == "__main__":
    main()
