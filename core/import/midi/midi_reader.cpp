/*
 * Turns the bytes of a Standard MIDI File into notes, tempo, metre and key lists in the file's own
 * ticks, then rescales them to 960 ticks a quarter. A byte cursor walks the chunks, and a fresh
 * track reader for each MTrk chunk pairs note starts with ends, appending to one shared score.
 * Notes still sounding are closed after the track's events, before the cursor moves on. Exceptions
 * carry truncation and the note limit out of the nested reads, and become failures at the entry
 * point.
 */
#include "core/import/midi/midi_reader.h"

#include <algorithm>
#include <array>

#include "core/import/expand/budget.h"

namespace velmora {

namespace {

constexpr int kPercussionChannel = 9;

struct Truncated {};
// More notes than a project may hold: the reading stops there.
struct TooManyNotes {};

// Big-endian reads over the file; every read past the end throws Truncated,
// which readMidi turns into the "truncated" error.
class ByteCursor {
 public:
  explicit ByteCursor(ByteView b) : b_(b) {}
  size_t pos() const { return pos_; }
  size_t size() const { return b_.size(); }
  // Clamped so that pos_ stays at or below the size, which the subtraction in need() relies on. A
  // chunk length past the end therefore lands at the end of the file.
  void seek(size_t p) { pos_ = std::min(p, b_.size()); }
  uint8_t u8() {
    need(1);
    return b_[pos_++];
  }
  uint16_t u16() {
    need(2);
    uint16_t v = static_cast<uint16_t>(b_[pos_] << 8 | b_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t u32() {
    need(4);
    uint32_t v = uint32_t(b_[pos_]) << 24 | uint32_t(b_[pos_ + 1]) << 16 | uint32_t(b_[pos_ + 2]) << 8 | b_[pos_ + 3];
    pos_ += 4;
    return v;
  }
  // Seven bits a byte, high bits first, with the top bit set while more follow: 0x83 0x60 gives 3
  // * 128 + 96 = 480. Four bytes hold at most 28 bits, so the value fits in 32.
  uint32_t vlq() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t c = u8();
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    return v;
  }
  ByteView slice(size_t n) {
    need(n);
    ByteView s = b_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string text(size_t n) { return decodeUtf8(slice(n)); }

 private:
  // Compares with what is left instead of adding n to pos_, so a huge n cannot wrap round and
  // pass.
  void need(size_t n) const {
    if (n > b_.size() - pos_) throw Truncated{};
  }
  ByteView b_;
  size_t pos_ = 0;
};

class TrackReader {
 public:
  TrackReader(RawMidiScore& score, RawMidiTrack& track) : score_(score), track_(track) {}

  void read(ByteCursor& in, size_t chunkEnd) {
    int running = -1;
    while (in.pos() < chunkEnd) {
      // The delta counts for every kind of event, skipped ones too, so later notes keep their
      // place.
      tick_ += in.vlq();
      uint8_t status = in.u8();
      if (status == 0xFF) {
        meta(in);
        continue;
      }
      if (status == 0xF0 || status == 0xF7) {
        in.slice(in.vlq());
        continue;
      }
      uint8_t first;
      if (status & 0x80) {
        running = status;
        first = in.u8();
      } else {
        if (running < 0) continue;  // a data byte with no status to run under
        first = status;
      }
      int type = running & 0xF0, channel = running & 0x0F;
      // These two messages have a single data byte, already taken as `first`; reading another
      // would swallow the next event's delta.
      if (type == 0xC0 || type == 0xD0) continue;
      uint8_t second = in.u8();
      // A note-on with velocity 0 falls to the branch below and ends a note.
      if (type == 0x90 && second > 0) {
        open_[channel][first & 0x7F].push_back(tick_);
      } else if (type == 0x80 || type == 0x90) {
        end(channel, first & 0x7F, tick_);
      }
    }
  }

  // Call after read(): tick_ then stands at the track's last event, end-of-track included, and
  // that is where unended notes stop.
  void closeOpenNotes() {
    for (int ch = 0; ch < 16; ++ch)
      for (int p = 0; p < 128; ++p)
        while (!open_[ch][p].empty()) end(ch, p, tick_);
  }

  // First in, first out: overlapping notes of one pitch end in the order they began.
  class OpenNotes {
   public:
    bool empty() const { return head_ == starts_.size(); }
    void push_back(int64_t tick) { starts_.push_back(tick); }
    int64_t pop_front() {
      int64_t t = starts_[head_++];
      // Taking a note only moves head_, so nothing is shifted; the storage is reused once the
      // queue has drained.
      if (head_ == starts_.size()) starts_.clear(), head_ = 0;
      return t;
    }

   private:
    std::vector<int64_t> starts_;
    size_t head_ = 0;
  };

 private:
  void meta(ByteCursor& in) {
    uint8_t type = in.u8();
    uint32_t len = in.vlq();
    ByteView data = in.slice(len);
    if (type == 0x51 && len == 3) {
      // Microseconds per quarter note in three bytes: 500000 gives 60000000 / 500000 = 120 beats a
      // minute.
      uint32_t us = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
      if (us > 0) score_.timeBase.tempo.push_back({tick_, 60000000.0 / us});  // a zero tempo would stop time: skipped
    } else if (type == 0x58 && len >= 2) {
      // The denominator is stored as a power of two, 3 meaning 8. The bound keeps the shift inside
      // a positive int.
      if (data[1] < 31) score_.timeBase.metres.push_back({tick_, data[0], 1 << data[1]});
    } else if (type == 0x59 && len >= 1) {
      if (!score_.timeBase.keys) score_.timeBase.keys.emplace();
      // The byte is signed, flats being negative: 0xFD is -3.
      score_.timeBase.keys->push_back({tick_, static_cast<int8_t>(data[0])});
    } else if (type == 0x03 && track_.name.empty()) {
      track_.name = std::string(trim(decodeUtf8(data)));
    }
  }

  void end(int channel, int pitch, int64_t tick) {
    auto& queue = open_[channel][pitch];
    if (queue.empty()) return;
    // Taken off the queue before the percussion check, or closeOpenNotes would loop forever on an
    // unended drum note.
    int64_t start = queue.pop_front();
    if (channel == kPercussionChannel) return;
    if (score_.notes.size() >= kMaxImportedNotes) throw TooManyNotes{};
    // A note that ends on its starting tick still gets a length of 1.
    score_.notes.push_back({track_.index, channel, pitch, start, std::max<int64_t>(1, tick - start)});
    ++track_.noteCount;
  }

  RawMidiScore& score_;
  RawMidiTrack& track_;
  int64_t tick_ = 0;
  std::array<std::array<OpenNotes, 128>, 16> open_;
};

Failure notMidi() { return {"not-midi", "not a MIDI file"}; }

}  // namespace

Result<RawMidiScore> readMidi(ByteView bytes) {
  // 14 bytes are the id, the length and three 16-bit fields; checking the size first keeps the
  // comparison inside the data.
  if (bytes.size() < 14 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) return notMidi();
  RawMidiScore score;
  try {
    ByteCursor in(bytes);
    in.seek(4);
    uint32_t headerLength = in.u32();
    in.u16();  // format
    uint16_t trackCount = in.u16();
    uint16_t division = in.u16();
    if (division & 0x8000) return Failure{"smpte", "SMPTE time division is not supported"};
    if (division == 0) return Failure{"not-midi", "a time division of 0 ticks per quarter note cannot be read"};
    score.timeBase.ppq = division;
    // Follows the header's stated length, so extra header bytes after the three fields are
    // skipped.
    in.seek(8 + size_t(headerLength));

    auto readTracks = [&]() {
      // The header's count is only an upper limit: a file that ends cleanly after fewer chunks is
      // accepted.
      for (int i = 0; i < trackCount && in.pos() < in.size(); ++i) {
        std::string id = in.text(4);
        uint32_t length = in.u32();
        size_t chunkEnd = in.pos() + length;
        if (id != "MTrk") {
          in.seek(chunkEnd);
          // A foreign chunk still gets an entry, so positions in `tracks` match the track indices.
          score.tracks.push_back({i, "", 0});
          continue;
        }
        score.tracks.push_back({i, "", 0});
        // The reader holds a reference into score.tracks, so nothing may be added to that vector
        // until the reader is gone. On the heap because it contains 16 * 128 queues.
        auto reader = std::make_unique<TrackReader>(score, score.tracks.back());
        reader->read(in, chunkEnd);
        reader->closeOpenNotes();
        // Goes to the stated end wherever the last event stopped, so the next chunk starts in the
        // right place.
        in.seek(chunkEnd);
      }
    };
    readTracks();
  } catch (const Truncated&) {
    return Failure{"truncated", "unexpected end of file"};
  } catch (const TooManyNotes&) {
    return tooManyNotes();
  }

  // Notes were appended as they ended, track by track, so they are not yet in starting order.
  std::stable_sort(score.notes.begin(), score.notes.end(), [](const RawMidiNote& a, const RawMidiNote& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.pitch < b.pitch;
  });
  score.timeBase.tempo = dedupeByTick(std::move(score.timeBase.tempo));
  score.timeBase.metres = dedupeByTick(std::move(score.timeBase.metres));
  if (score.timeBase.keys) score.timeBase.keys = dedupeByTick(std::move(*score.timeBase.keys));
  for (const auto& t : score.tracks)
    if (!t.name.empty()) {
      score.title = t.name;
      break;
    }
  return score;
}

ImportedScore midiToImported(const RawMidiScore& raw) {
  // A file at 480 ticks a quarter has a factor of 2, so tick 240 becomes 480. readMidi refuses a
  // division of 0, which would break this.
  const double f = 960.0 / raw.timeBase.ppq;
  auto conv = [f](int64_t x) { return static_cast<double>(roundHalfUp(static_cast<double>(x) * f)); };
  ImportedScore s;
  s.timeBase.ppq = 960;
  s.title = raw.title;
  for (const auto& t : raw.timeBase.tempo) s.timeBase.tempo.push_back({static_cast<Tick>(conv(t.tick)), t.bpm});
  for (const auto& t : raw.timeBase.metres) s.timeBase.metres.push_back({static_cast<Tick>(conv(t.tick)), t.num, t.den});
  const std::vector<KeySignature>& keys = raw.timeBase.keyList();
  // Keys with no sharps or flats throughout are left unset; one other key is enough to keep the
  // whole list, zeros included.
  bool anyKey = std::any_of(keys.begin(), keys.end(), [](const KeySignature& k) { return k.fifths != 0; });
  if (anyKey) {
    s.timeBase.keys.emplace();
    for (const auto& k : keys) s.timeBase.keys->push_back({static_cast<Tick>(conv(k.tick)), k.fifths});
  }
  s.notes.reserve(raw.notes.size());
  for (const auto& n : raw.notes) {
    ImportedNote in;
    in.tick = conv(n.tick);
    // A short note in a fine division can round to 0: one tick at 3840 a quarter is 0.25.
    in.dur = std::max(1.0, conv(n.dur));
    in.pitch = n.pitch;
    in.source.track = n.track;
    in.source.channel = n.channel;
    s.notes.push_back(std::move(in));
  }
  // Above 960 ticks a quarter, neighbouring file ticks can round to one tick:
  // the notes that meet there go back into pitch order.
  std::stable_sort(s.notes.begin(), s.notes.end(), [](const ImportedNote& a, const ImportedNote& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.pitch < b.pitch;
  });
  for (const auto& t : raw.tracks) {
    // noteCount leaves out percussion, so drum-only, conductor and foreign entries give no source,
    // while the others keep their original index in the key.
    if (t.noteCount <= 0) continue;
    SourceEntry e;
    e.key = "track:" + std::to_string(t.index);
    e.name = t.name;
    e.track = t.index;
    s.sources.push_back(std::move(e));
  }
  return s;
}

}  // namespace velmora
