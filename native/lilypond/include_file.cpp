// The LilyPond include file, written beside every run as "accordion-export.ly".
// Its listeners write one tab-separated line per note, mark and bar that
// LilyPond interprets (repeats unfolded) to the file named by ACCORDION_EVENTS.
#include "native/lilypond/include_file.h"

namespace velmora::lilypond {

// Each record is the moment, a kind and its values, split by tabs. The moment is main and grace
// time joined by a space. A plain quarter-note middle C at the start gives "0/1 0/1", "note",
// staff 1, voice 1, pitch 60, length "1/4", "-" for no parentheses and 0 fifths. Staves and voices
// are numbered when first met, and a staff's "staff" record precedes its first use, so a reader
// can resolve numbers in one pass. Fifths are twice the sum of the alterations: two sharps of 1/2
// give 2. A C major triad yields the chord steps "0 4 7".
std::string_view includeFileText() {
  static constexpr std::string_view kText = R"LY(\version "2.24.0"

#(use-modules (ice-9 hash-table))

#(define accordion-port
   (let ((name (getenv "ACCORDION_EVENTS")))
     (and name
          (let ((port (open-output-file name)))
            (set-port-encoding! port "UTF-8")
            port))))

#(define accordion-staves (make-hash-table))
#(define accordion-voices (make-hash-table))
#(define accordion-parts (make-hash-table))
#(define accordion-staff-count 0)
#(define accordion-voice-count 0)
#(define accordion-part-count 0)
#(define accordion-score-count 0)

#(define (accordion-fraction q)
   (format #f "~a/~a" (numerator q) (denominator q)))

#(define (accordion-moment context)
   (let ((now (ly:context-current-moment context)))
     (string-append
      (accordion-fraction (/ (ly:moment-main-numerator now)
                             (ly:moment-main-denominator now)))
      " "
      (accordion-fraction (/ (ly:moment-grace-numerator now)
                             (ly:moment-grace-denominator now))))))

#(define (accordion-write context kind . values)
   (if accordion-port
       (begin
         (display
          (string-join
           (cons* (accordion-moment context) kind
                  (map (lambda (v) (if (string? v) v (format #f "~a" v))) values))
           "\t")
          accordion-port)
         (newline accordion-port))))

%% The bellows glyphs would vanish from the plain-text form of a markup.
#(define (accordion-glyph markup)
   (cond ((member markup '("accordion.push" "accordion.pull")) markup)
         ((pair? markup)
          (or (accordion-glyph (car markup)) (accordion-glyph (cdr markup))))
         (else #f)))

#(define (accordion-text value)
   (cond ((accordion-glyph value) => identity)
         ((string? value) value)
         ((markup? value) (markup->string value))
         (else "")))

%% Only a name set on the context itself counts, not one inherited from a group.
#(define (accordion-name context)
   (let ((name (ly:context-property context 'instrumentName)))
     (if (and (eq? (ly:context-property-where-defined context 'instrumentName) context)
              (or (string? name) (markup? name)))
         (accordion-text name)
         "")))

#(define (accordion-number! table key counter)
   (or (hashq-ref table key)
       (let ((n (+ 1 (counter))))
         (hashq-set! table key n)
         n)))

#(define (accordion-staff-of voice)
   (let* ((staff (or (ly:context-find voice 'Staff) voice))
          (known (hashq-ref accordion-staves staff)))
     (or known
         (let* ((parent (ly:context-parent staff))
                (group (if (and parent
                                (memq (ly:context-name parent) '(PianoStaff GrandStaff)))
                           parent
                           staff))
                (part (or (hashq-ref accordion-parts group)
                          (begin
                            (set! accordion-part-count (+ 1 accordion-part-count))
                            (hashq-set! accordion-parts group accordion-part-count)
                            accordion-part-count))))
           (set! accordion-staff-count (+ 1 accordion-staff-count))
           (hashq-set! accordion-staves staff accordion-staff-count)
           (accordion-write voice "staff" accordion-staff-count part
                            (accordion-name group) (accordion-name staff))
           accordion-staff-count))))

#(define (accordion-voice-of voice)
   (or (hashq-ref accordion-voices voice)
       (begin
         (set! accordion-voice-count (+ 1 accordion-voice-count))
         (hashq-set! accordion-voices voice accordion-voice-count)
         accordion-voice-count)))

#(define (accordion-voice-line translator kind . values)
   (let* ((voice (ly:translator-context translator))
          (staff (accordion-staff-of voice))
          (number (accordion-voice-of voice)))
     (apply accordion-write voice kind staff number values)))

%% Key signatures by staff, as counts of fifths, taken from the key events
%% themselves so that the layout and the MIDI runs agree.
#(define accordion-keys (make-hash-table))

#(define (accordion-fifths-of alterations)
   (round (apply + (map (lambda (entry)
                          (if (and (pair? entry) (number? (cdr entry))) (* 2 (cdr entry)) 0))
                        alterations))))

#(define (accordion-fifths voice)
   (hashq-ref accordion-keys (or (ly:context-find voice 'Staff) voice) 0))

#(define accordion-key-listener
   (make-translator
    (listeners
     ((key-change-event translator event)
      (let ((alist (ly:event-property event 'pitch-alist)))
        (hashq-set! accordion-keys (ly:translator-context translator)
                    (if (list? alist) (accordion-fifths-of alist) 0)))))))

#(define (accordion-parenthesized? event)
   (any (lambda (tweak)
          (and (pair? tweak)
               (cdr tweak)
               (or (eq? (car tweak) 'parenthesized)
                   (and (pair? (car tweak)) (eq? (cdar tweak) 'parenthesized)))))
        (ly:event-property event 'tweaks '())))

#(define (accordion-token item)
   (cond ((ly:in-event-class? item 'fingering-event)
          (format #f "finger:~a" (ly:event-property item 'digit)))
         ((ly:in-event-class? item 'tie-event) "tie")
         ((ly:in-event-class? item 'articulation-event)
          (format #f "art:~a" (ly:event-property item 'articulation-type)))
         (else "-")))

#(define (accordion-note translator event)
   (let ((pitch (ly:event-property event 'pitch))
         (context (ly:translator-context translator)))
     (if (ly:pitch? pitch)
         (let ((transposition (ly:context-property context 'instrumentTransposition)))
           (apply accordion-voice-line translator "note"
                  (+ 60 (ly:pitch-semitones pitch)
                     (if (ly:pitch? transposition) (ly:pitch-semitones transposition) 0))
                  (accordion-fraction (ly:moment-main (ly:duration-length
                                                       (ly:event-property event 'duration))))
                  (if (accordion-parenthesized? event) "paren" "-")
                  (accordion-fifths context)
                  (map accordion-token (ly:event-property event 'articulations '())))))))

#(define accordion-voice-listener
   (make-translator
    (listeners
     ((note-event translator event) (accordion-note translator event))
     ((articulation-event translator event)
      (accordion-voice-line translator "art" (ly:event-property event 'articulation-type)))
     ((fingering-event translator event)
      (accordion-voice-line translator "finger" (ly:event-property event 'digit)))
     ((tie-event translator event) (accordion-voice-line translator "tie"))
     ((slur-event translator event)
      (accordion-voice-line translator "slur" (ly:event-property event 'span-direction)))
     ((absolute-dynamic-event translator event)
      (accordion-voice-line translator "dynamic" (accordion-text (ly:event-property event 'text))))
     ((crescendo-event translator event)
      (accordion-voice-line translator "cresc" (ly:event-property event 'span-direction)))
     ((decrescendo-event translator event)
      (accordion-voice-line translator "decresc" (ly:event-property event 'span-direction)))
     ((trill-span-event translator event)
      (accordion-voice-line translator "trill" (ly:event-property event 'span-direction)))
     ((arpeggio-event translator event) (accordion-voice-line translator "arpeggio"))
     ((text-script-event translator event)
      (accordion-voice-line translator "text" (accordion-text (ly:event-property event 'text))))
     ((tremolo-event translator event)
      (accordion-voice-line translator "tremolo" (ly:event-property event 'tremolo-type))))))

%% Chord mode (\chords, \chordmode) in a ChordNames context: one line per
%% chord with the root's name, the bass's name of a slash chord ("-" without
%% one) and the semitones of its notes above the root.
#(define (accordion-pitch-name pitch)
   (string-append
    (list-ref '("C" "D" "E" "F" "G" "A" "B") (ly:pitch-notename pitch))
    (let ((alteration (ly:pitch-alteration pitch)))
      (cond ((<= alteration -1) "bb") ((< alteration 0) "b")
            ((>= alteration 1) "##") ((> alteration 0) "#") (else "")))))

#(define (accordion-chord-listener context)
   (let ((pitches '()) (bass #f))
     (make-translator
      (listeners
       ((note-event translator event)
        (let ((pitch (ly:event-property event 'pitch)))
          (if (ly:pitch? pitch)
              ;; An inversion keeps its place in the chord ('octavation undoes its move) and is the bass.
              (if (ly:event-property event 'bass #f)
                  (set! bass pitch)
                  (let ((octaves (ly:event-property event 'octavation)))
                    (set! pitches (cons (if (integer? octaves) (ly:pitch-transpose pitch (ly:make-pitch (- octaves) 0)) pitch)
                                        pitches))
                    (if (ly:event-property event 'inversion #f) (set! bass pitch))))))))
      ((process-music translator)
       (if (pair? pitches)
           (let* ((sorted (sort pitches ly:pitch<?))
                  (root (car sorted)))
             (accordion-write context "chord" (accordion-pitch-name root)
                              (if bass (accordion-pitch-name bass) "-")
                              (string-join
                               (map (lambda (p)
                                      (number->string (modulo (- (ly:pitch-semitones p) (ly:pitch-semitones root)) 12)))
                                    sorted)
                               " ")))))
      ((stop-translation-timestep translator)
       (set! pitches '())
       (set! bass #f)))))

#(define (accordion-header-field field)
   (let ((header (ly:parser-lookup '$defaultheader)))
     (and (module? header)
          (let ((value (ly:modules-lookup (list header) field)))
            (and (or (string? value) (markup? value)) (accordion-text value))))))

#(define (accordion-mark translator event)
   (let ((text (ly:event-property event 'text))
         (label (ly:event-property event 'label)))
     (cond ((or (string? text) (markup? text))
            (accordion-write (ly:translator-context translator) "mark" (accordion-text text)))
           ((number? label)
            (accordion-write (ly:translator-context translator) "mark" ""))
           ((or (string? label) (markup? label))
            (accordion-write (ly:translator-context translator) "mark" (accordion-text label))))))

#(define (accordion-tempo translator event)
   (let ((context (ly:translator-context translator))
         (text (ly:event-property event 'text))
         (count (ly:event-property event 'metronome-count))
         (unit (ly:event-property event 'tempo-unit)))
     (if (or (string? text) (markup? text))
         (accordion-write context "tempotext" (accordion-text text)))
     (if (and (ly:duration? unit) (or (number? count) (pair? count)))
         (accordion-write context "tempo"
                          (exact->inexact (* (if (pair? count) (car count) count) 4
                                             (ly:moment-main (ly:duration-length unit))))))))

#(define (accordion-score-listener context)
   (let ((last-time #f))
     (make-translator
      ((initialize translator)
       (set! accordion-score-count (+ 1 accordion-score-count))
       (accordion-write context "score" accordion-score-count)
       (for-each (lambda (field)
                   (let ((value (accordion-header-field field)))
                     (if value (accordion-write context (symbol->string field) value))))
                 '(title subtitle composer copyright)))
      ((process-music translator)
       (let ((position (ly:context-property context 'measurePosition))
             (time (let ((t (ly:context-property context 'timeSignature #f)))
                     (if (pair? t) t (ly:context-property context 'timeSignatureFraction)))))
         (if (and (ly:moment? position) (equal? position ZERO-MOMENT))
             (accordion-write context "bar"))
         (if (and (pair? time) (not (equal? time last-time)))
             (begin
               (set! last-time time)
               (accordion-write context "time" (car time) (cdr time))))))
      (listeners
       ((mark-event translator event) (accordion-mark translator event))
       ((text-mark-event translator event) (accordion-mark translator event))
       ((tempo-change-event translator event) (accordion-tempo translator event)))
      ((finalize translator)
       (if accordion-port (force-output accordion-port))))))

#(set! toplevel-music-functions
       (cons unfold-repeats-fully toplevel-music-functions))

\layout {
  \context { \Score \consists #accordion-score-listener }
  \context { \Staff \consists #accordion-key-listener }
  \context { \Voice \consists #accordion-voice-listener }
  \context { \ChordNames \consists #accordion-chord-listener }
}

\midi {
  \context { \Score \consists #accordion-score-listener }
  \context { \Staff \consists #accordion-key-listener }
  \context { \Voice \consists #accordion-voice-listener }
  \context { \ChordNames \consists #accordion-chord-listener }
}
)LY";
  // The text has static storage, so the returned view stays valid after the call. The raw literal
  // ends at the first closing parenthesis followed by LY and a quote, a sequence the LilyPond code
  // must therefore not contain. Without ACCORDION_EVENTS the port is false and accordion-write
  // does nothing. The layout and midi blocks install the same four listeners, so a new one has to
  // be added to both for the two kinds of run to agree. The score listener flushes the port when
  // it finalizes, so the records are in the file by the end of each score.
  return kText;
}

}  // namespace velmora::lilypond
