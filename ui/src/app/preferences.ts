// The display choices that outlive a run, like the language: note naming,
// octave numbering, the keyboard view's side and the chord label style. Each
// is kept under its own "velmora." key; a value that is not one of the
// choices (an older or a damaged entry) is ignored.
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export const PREFERENCE_CHOICES = {
  view: ["front", "player"],
  names: ["letters", "german", "solfege", "solfege-uk"],
  octaves: ["ordinal", "scientific"],
  chords: ["standard", "words", "uk", "uk-words"],
  marks: ["fingers,bellows,registers", "fingers,bellows,registers,rows", "fingers,bellows", "fingers", ""],
} as const;

export type PreferenceName = keyof typeof PREFERENCE_CHOICES;
export type Preferences = { [K in PreferenceName]: (typeof PREFERENCE_CHOICES)[K][number] };

const storageKey = (name: PreferenceName) => `velmora.${name}`;

export function defaultStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored choices that are still valid. */
export function loadPreferences(storage: KeyValueStorage | null): Partial<Preferences> {
  const found: Partial<Record<PreferenceName, string>> = {};
  for (const name of Object.keys(PREFERENCE_CHOICES) as PreferenceName[]) {
    let value: string | null = null;
    try {
      value = storage?.getItem(storageKey(name)) ?? null;
    } catch {
      // unreadable storage: the defaults serve
    }
    if (value !== null && (PREFERENCE_CHOICES[name] as readonly string[]).includes(value)) found[name] = value;
  }
  return found as Partial<Preferences>;
}

export function storePreference<K extends PreferenceName>(storage: KeyValueStorage | null, name: K, value: Preferences[K]): void {
  try {
    storage?.setItem(storageKey(name), value);
  } catch {
    // a full or refused storage only costs the choice at the next start
  }
}
