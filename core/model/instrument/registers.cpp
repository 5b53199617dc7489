// Registers: the reed sets of each hand and the mapping between instruments.
#include <cstdlib>

#include "core/model/document/records.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

// An instrument's own set replaces the family's completely, even where one hand's list is empty.
// Any hand other than 'L' counts as the right.
const std::vector<Register>& registersOf(const Instrument& instrument, char hand) {
  const RegisterSet& set = instrument.registers ? *instrument.registers : familyRegisters(instrument.family);
  return hand == 'L' ? set.left : set.right;
}

// Reeds at offset 0 are counted, the others only noted as present: offsets -12, 0, 0 give low,
// middle 2 and no high.
ReedProfile reedProfile(const Register& reg) {
  ReedProfile p;
  for (const Reed& r : reg.reeds) {
    if (r.offset < 0) p.low = true;
    if (r.offset == 0) ++p.middle;
    if (r.offset > 0) p.high = true;
  }
  return p;
}

const Register* nearestRegister(const std::vector<Register>& list, const ReedProfile& profile) {
  const Register* best = nullptr;
  int bestDistance = 0;
  for (const Register& reg : list) {
    ReedProfile p = reedProfile(reg);
    // A low or high mismatch weighs as much as two middle reeds. For low with middle 2, a register
    // with low and middle 1 is at distance 1 and beats middle 2 without low, at 2. Equal distances
    // keep the earlier register, and an empty list gives null.
    int d = (p.low != profile.low ? 2 : 0) + (p.high != profile.high ? 2 : 0) + std::abs(p.middle - profile.middle);
    if (!best || d < bestDistance) best = &reg, bestDistance = d;
  }
  return best;
}

namespace {
std::vector<RegisterChange> remapHand(const std::vector<RegisterChange>& changes, const std::vector<Register>& from,
                                      const std::vector<Register>& to) {
  std::vector<RegisterChange> out;
  for (const RegisterChange& change : changes) {
    const Register* old = nullptr;
    for (const Register& reg : from)
      if (reg.id == change.registerId) {
        old = &reg;
        break;
      }
    // A change naming a register that `from` lacks has no reeds to compare, so it is dropped. The
    // others keep their tick and order.
    if (!old) continue;
    if (const Register* now = nearestRegister(to, reedProfile(*old))) out.push_back({change.tick, now->id});
  }
  return out;
}
}  // namespace

HandRegisters remapRegisters(const HandRegisters& changes, const Instrument& from, const Instrument& to) {
  return HandRegisters{remapHand(changes.right, registersOf(from, 'R'), registersOf(to, 'R')),
                       remapHand(changes.left, registersOf(from, 'L'), registersOf(to, 'L'))};
}

}  // namespace velmora
