import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { Editor, type TransportPort } from "./app/editor";
import { resolvePorts } from "./app/nativePorts";
import { loadEngine } from "./engine/engine";
import type { EngineFiles } from "./engine/files";
import { i18n } from "./i18n/i18n";
import { Transport } from "./playback/transport";
import { TEST_HOOKS } from "./testHooks";
import { App } from "./components/App";
import { EditorContext } from "./components/context";
import { AccountSession } from "./components/account/account";
import { AccountContext } from "./components/account/context";
import { resolveAccountPorts } from "./components/account/ports";

/** Builds the editor and draws its first page, with the engine's files under way. */
export function startInterface(engineFiles: EngineFiles): void {
  performance.mark("velmora-interface-start");
  const ports = resolvePorts();
  // In a test build a host page may hand in a transport of its own, as it may
  // hand in the ports (the browser tests play on a stand-in clock).
  const handedInTransport = TEST_HOOKS ? (globalThis as { velmoraTransport?: () => TransportPort }).velmoraTransport : undefined;
  const accountPorts = resolveAccountPorts();
  const account = accountPorts ? new AccountSession(accountPorts) : null;
  const editor: Editor = new Editor({
    ports,
    language: () => i18n.language,
    // The library entry: straight to the library dialog when signed in, else
    // through the pairing dialog first.
    submitToLibrary: account
      ? () => {
          if (account.getView().state.signedIn) editor.exports.openLibrary();
          else account.openPairing(() => editor.exports.openLibrary());
        }
      : undefined,
    submitProject: account ? (name, bytes, note) => account.submitProject(name, bytes, note) : undefined,
    reloadEngine: () => loadEngine(engineFiles),
    transport: handedInTransport ?? (() => new Transport()),
  });

  // The engine is made once its files are in (they were asked for first, see
  // main.tsx); the first page is drawn meanwhile.
  loadEngine(engineFiles).then(
    (engine) => editor.attachEngine(engine),
    (error) => editor.showMessage("error", "engine", undefined, `The engine could not be loaded: ${String(error)}`),
  );

  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <EditorContext.Provider value={editor}>
          <AccountContext.Provider value={account}>
            <App recentAuthors={ports.recentAuthors} />
          </AccountContext.Provider>
        </EditorContext.Provider>
      </I18nextProvider>
    </StrictMode>,
  );
}
