import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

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

// The interface's own script is loaded by the small entry script (src/main.tsx)
// once that has asked for the engine; the page names it for preloading so
// that its fetch starts with the entry's instead of after it.
function preloadInterface(): Plugin {
  return {
    name: "velmora-preload-interface",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, { bundle }) {
        const chunk = Object.values(bundle ?? {}).find((c) => c.type === "chunk" && c.isDynamicEntry && c.name === "interface");
        if (!chunk) return [];
        return [{ tag: "link", attrs: { rel: "modulepreload", crossorigin: "", href: `./${chunk.fileName}` }, injectTo: "head" }];
      },
    },
  };
}

// The entry script and one style sheet under /assets/, loaded by index.html;
// the entry loads the interface's script.
// The native shell embeds ui/dist; the browser tests load ui/dist-testing (the
// same with their hooks, `--mode testing`). The WebAssembly engine is copied as
// is from public/engine/.
export default defineConfig(({ mode }) => ({
  base: "./",
  plugins: [react(), preloadInterface()],
  // Tables as JSON.parse of a string: quicker to load than object literals.
  json: { stringify: true },
  server: { fs: { allow: [".."] } },
  build: {
    // The test build, with the page globals the browser tests use (src/testHooks.ts), goes apart.
    outDir: mode === "testing" ? "dist-testing" : "dist",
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
}));
