#!/usr/bin/env bash
# Compares every score of a corpus made by make_corpus.py with MuseScore 3's
# playback of it, setting aside the differences that are intended:
#   compare_corpus.sh SCORE_COMPARE CORPUS_DIR
set -euo pipefail
tool="$(realpath "$1")"
cd "$2"
"$tool" \
  --intended "Reunion.musicxml=arpeggios rolled by the readers' own step (60 ticks a note)" \
  --intended "Reunion.mscx=arpeggios rolled by the readers' own step (60 ticks a note)" \
  --intended "Brassed_Up.mscx=glissandi, which MuseScore plays as runs, and a unison of two voices, which the readers play once" \
  --intended "Brassed_Up.musicxml=glissandi, which MuseScore plays as runs, and a unison of two voices, which the readers play once; swing asked for in words, which MuseScore 3 does not read from MusicXML" \
  --intended "swing_blues.musicxml=MusicXML swing, which MuseScore 3 does not read" \
  --intended "ornaments_study.musicxml=MuseScore plays the bar of the mordent and the turn without its written F and G" \
  $(for f in *.musicxml *.mscx; do echo $f $f.mid; done)
