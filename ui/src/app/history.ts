// The edit history: whole values, never changed, moved between past, present
// and future. Values that leave the history for good are handed to `release`
// (the editor keeps engine handles here and frees them that way).

export const HISTORY_LIMIT = 200;

export class EditHistory<T> {
  private pastList: (T | null)[] = [];
  private presentValue: T | null = null;
  private futureList: T[] = [];

  constructor(private readonly release: (value: T) => void = () => {}) {}

  get present(): T | null {
    return this.presentValue;
  }
  get canUndo(): boolean {
    return this.pastList.length > 0;
  }
  get canRedo(): boolean {
    return this.futureList.length > 0;
  }
  get past(): readonly (T | null)[] {
    return this.pastList;
  }
  get future(): readonly T[] {
    return this.futureList;
  }

  commit(value: T): void {
    const dropped: (T | null)[] = [...this.futureList];
    this.pastList.push(this.presentValue);
    if (this.pastList.length > HISTORY_LIMIT) dropped.push(...this.pastList.splice(0, this.pastList.length - HISTORY_LIMIT));
    this.presentValue = value;
    this.futureList = [];
    this.releaseUnheld(dropped);
  }

  reset(value: T): void {
    const dropped = [...this.pastList, this.presentValue, ...this.futureList];
    this.pastList = [];
    this.futureList = [];
    this.presentValue = value;
    this.releaseUnheld(dropped);
  }

  undo(): void {
    if (this.pastList.length === 0) return;
    this.futureList.unshift(this.presentValue as T);
    this.presentValue = this.pastList.pop() ?? null;
  }

  redo(): void {
    if (this.futureList.length === 0) return;
    this.pastList.push(this.presentValue);
    this.presentValue = this.futureList.shift() as T;
  }

  /** Whether the history still holds the value anywhere. */
  holds(value: T): boolean {
    return this.presentValue === value || this.pastList.includes(value) || this.futureList.includes(value);
  }

  // An edit that changed nothing may come back as the same value, so a value
  // is released only once no place in the history refers to it any more.
  private releaseUnheld(values: (T | null)[]): void {
    const seen = new Set<T>();
    for (const v of values) {
      if (v === null || seen.has(v) || this.holds(v)) continue;
      seen.add(v);
      this.release(v);
    }
  }
}
