// Which toolbar items fit: the bar holds at most `rows` rows of items that
// wrap as flex items do; when they do not fit, items go to the overflow menu
// in the given order (the first named goes first) until the rest fits with
// the menu's button.

export interface FitInput {
  /** Item keys in the bar's order, with their widths (gaps included). */
  items: readonly { key: string; width: number }[];
  /** Keys in the order they leave the bar; keys not named never leave. */
  collapseOrder: readonly string[];
  /** Width of the menu's button (with its gap). */
  moreWidth: number;
  rowWidth: number;
  rows: number;
}

/** How many rows the widths take when wrapped into rows of `rowWidth`. */
export function rowsNeeded(widths: readonly number[], rowWidth: number): number {
  let rows = 1;
  let used = 0;
  for (const w of widths) {
    if (used > 0 && used + w > rowWidth) {
      rows++;
      used = 0;
    }
    used += w;
  }
  return rows;
}

/** The keys that go to the overflow menu (none when everything fits). */
export function overflowingItems({ items, collapseOrder, moreWidth, rowWidth, rows }: FitInput): string[] {
  const fits = (hidden: ReadonlySet<string>) => {
    const widths = items.filter((i) => !hidden.has(i.key)).map((i) => i.width);
    if (hidden.size > 0) widths.push(moreWidth);
    return rowsNeeded(widths, rowWidth) <= rows;
  };
  const hidden = new Set<string>();
  if (fits(hidden)) return [];
  const present = new Set(items.map((i) => i.key));
  for (const key of collapseOrder) {
    if (!present.has(key)) continue;
    hidden.add(key);
    if (fits(hidden)) break;
  }
  return items.map((i) => i.key).filter((k) => hidden.has(k));
}
