import { Dropdown, MenuItem } from "../Dropdown";
import { useT } from "../context";
import { useAccount, useAccountView } from "./context";

/**
 * The toolbar's account entry: while signed in, a menu labelled with the
 * account's address that signs out; while signed out, a button that opens
 * the pairing dialog. Absent outside the desktop shell.
 */
export function AccountMenu() {
  const account = useAccount();
  const view = useAccountView();
  const { t } = useT();
  if (!account || !view) return null;
  if (!view.state.signedIn) {
    return (
      <button type="button" className="btn" onClick={() => account.openPairing()}>
        {t("access.toolbarSignIn")}
      </button>
    );
  }
  return (
    <Dropdown label={view.state.email || t("access.account")} className="account-entry" menuClassName="account">
      {(close) => (
        <MenuItem close={close} onSelect={() => void account.signOut()}>
          {t("access.signOut")}
        </MenuItem>
      )}
    </Dropdown>
  );
}
