import { createContext, useContext, useSyncExternalStore } from "react";
import type { AccountSession, AccountView } from "./account";

/** The account frame; none outside the desktop shell. */
export const AccountContext = createContext<AccountSession | null>(null);

export function useAccount(): AccountSession | null {
  return useContext(AccountContext);
}

const INACTIVE = () => null;
const NO_SUBSCRIPTION = () => () => {};

/** The shown account state and pairing; null while the frame is inactive. */
export function useAccountView(): AccountView | null {
  const account = useAccount();
  return useSyncExternalStore(account?.subscribe ?? NO_SUBSCRIPTION, account?.getView ?? INACTIVE);
}
