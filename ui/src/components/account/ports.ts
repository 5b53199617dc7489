// Finds what the account frame needs from the native side: a set handed in
// by the host page (test builds only), else the shell's bridge. Outside the desktop shell there
// is neither and the account frame stays inactive.
import { invokeCommand, openUrl } from "../../native/bridge";
import { TEST_HOOKS } from "../../testHooks";
import { storedServiceBase, type AccountPorts } from "./account";

function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function resolveAccountPorts(): AccountPorts | null {
  const scope = globalThis as {
    velmoraAccountPorts?: AccountPorts;
    velmoraBridge?: unknown;
  };
  if (TEST_HOOKS && scope.velmoraAccountPorts) return scope.velmoraAccountPorts;
  if (!scope.velmoraBridge) return null;
  return { invoke: invokeCommand, openUrl, serviceBase: () => storedServiceBase(localStorageOrNull()) };
}
