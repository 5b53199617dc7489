import { useEffect } from "react";
import { LibraryDialog } from "./LibraryDialog";
import { PairingDialog } from "./PairingDialog";
import { useAccount } from "./context";

/**
 * The account frame around the editor window: the stored state and a refresh
 * at start, a refresh every 30 minutes and on regaining the focus, and the
 * pairing and library dialogs. Nothing outside the desktop shell.
 */
export function AccountFrame() {
  const account = useAccount();
  useEffect(() => {
    if (!account) return;
    const stop = account.start();
    const onFocus = () => account.focused();
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
      stop();
    };
  }, [account]);
  if (!account) return null;
  return (
    <>
      <PairingDialog />
      <LibraryDialog />
    </>
  );
}
