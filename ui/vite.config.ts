import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Vitest's reporter calls Map.groupBy, which Node 20 lacks.
if (!("groupBy" in Map)) {
  Object.defineProperty(Map, "groupBy", {
    value<K, V>(items: Iterable<V>, key: (item: V, index: number) => K): Map<K, V[]> {
      const groups = new Map<K, V[]>();
      let i = 0;
      for (const item of items) {
        const k = key(item, i++);
        const list = groups.get(k);
        if (list) list.push(item);
        else groups.set(k, [item]);
      }
      return groups;
    },
  });
}

// One script bundle and one style sheet under /assets/, loaded by index.html.
// The native shell embeds ui/dist; the WebAssembly engine is copied as is from
// public/engine/.
export default defineConfig({
  base: "./",
  plugins: [react()],
  // Tables as JSON.parse of a string: quicker to load than object literals.
  json: { stringify: true },
  server: { fs: { allow: [".."] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    target: "es2022",
    // Licence texts stay files of their own: they open in a window, which a data URL cannot.
    assetsInlineLimit: (file: string) => (/\.(md|txt)$/.test(file) ? false : undefined),
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
