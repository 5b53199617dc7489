// A store of state slices: one value for the whole window, replaced (never
// changed) on every update, and listeners that each watch a selection of it.
// A listener is called only when what it selected changed under its equality,
// so a component re-renders for the fields it reads and for nothing else.

export type Listener = () => void;
export type Equality<T> = (a: T, b: T) => boolean;

/** Equal when both are the same value, or objects (or arrays) with the same own fields by identity. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a) as (keyof T)[];
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is(a[k], b[k]));
}

export class Store<S extends object> {
  private current: S;
  private readonly listeners = new Set<Listener>();
  /** Called with the old and the new value after every change, before the listeners. */
  onChange: ((before: S, after: S) => void) | null = null;

  constructor(initial: S) {
    this.current = initial;
  }

  getState = (): S => this.current;

  /** Merges the patch in; listeners hear of it only when a field got another value. */
  set(patch: Partial<S>): void {
    const before = this.current;
    let changed = false;
    for (const key in patch) if (!Object.is(before[key], patch[key])) changed = true;
    if (!changed) return;
    this.current = { ...before, ...patch };
    this.onChange?.(before, this.current);
    for (const listener of [...this.listeners]) listener();
  }

  /** Replaces fields without telling anyone (a value about to be published again). */
  setQuietly(patch: Partial<S>): void {
    this.current = { ...this.current, ...patch };
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Calls `listener` with the selected value whenever it changes under `equal`. */
  watch<T>(select: (state: S) => T, listener: (value: T) => void, equal: Equality<T> = Object.is): () => void {
    let last = select(this.current);
    return this.subscribe(() => {
      const next = select(this.current);
      if (equal(last, next)) return;
      last = next;
      listener(next);
    });
  }
}

/**
 * A snapshot function for `useSyncExternalStore` that selects from the store
 * and keeps handing out the previous selection while the new one is equal to
 * it: React then skips the component.
 */
export function selectedSnapshot<S extends object, T>(store: Store<S>, select: (state: S) => T, equal: Equality<T>): () => T {
  let memo: { state: S; value: T } | null = null;
  return () => {
    const state = store.getState();
    if (memo && memo.state === state) return memo.value;
    const value = select(state);
    if (memo && equal(memo.value, value)) {
      memo = { state, value: memo.value };
      return memo.value;
    }
    memo = { state, value };
    return value;
  };
}
