import { Modal } from "../Modal";
import { useT } from "../context";
import { useAccount, useAccountView } from "./context";

/**
 * Signing in by device pairing: the code to compare with the one on the
 * site while the editor waits for the confirmation; before that, why and
 * how to sign in.
 */
export function PairingDialog() {
  const account = useAccount();
  const view = useAccountView();
  const { t } = useT();
  if (!account || !view || !(view.dialogOpen || view.pairing)) return null;
  const record = view.pairing;
  if (record) {
    return (
      <Modal narrow label={t("access.pairingTitle")} onCancel={() => account.cancel()}>
        <h2>{t("access.pairingTitle")}</h2>
        <p>{t("access.pairingText")}</p>
        <p className="user-code">{record.userCode}</p>
        <p className="muted">{t("access.waiting")}</p>
        <div className="buttons">
          <button type="button" className="btn" onClick={() => account.cancel()}>
            {t("cancel")}
          </button>
          <button type="button" className="btn primary" onClick={() => account.openAgain()}>
            {t("access.openAgain")}
          </button>
        </div>
      </Modal>
    );
  }
  return (
    <Modal narrow label={t("access.signInTitle")} onCancel={() => account.cancel()}>
      <h2>{t("access.signInTitle")}</h2>
      <p className="muted">{t("access.signInText")}</p>
      {view.problem && <p className="error-text problem">{t(view.problem)}</p>}
      <div className="buttons">
        <button type="button" className="btn" onClick={() => account.cancel()}>
          {t("cancel")}
        </button>
        <button type="button" className="btn primary" disabled={view.starting} onClick={() => void account.signIn()}>
          {t("access.signIn")}
        </button>
      </div>
    </Modal>
  );
}
