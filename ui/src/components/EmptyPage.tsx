import fontLicenseUrl from "@vexflow-fonts/leland/LICENSE.txt?url";
import soundLicenseUrl from "../assets/sound-license.md?url";
import { useEditorFields, useT } from "./context";

/**
 * Shown without a project: how to start (or, while the engine starts, that it
 * is loading), and the credits of the sound and the music font with links to
 * their licence texts, which open in a window of their own.
 */
export function EmptyPage() {
  const { t } = useT();
  const { engineReady } = useEditorFields("engineReady");
  return (
    <main className="empty-page">
      {engineReady ? (
        <>
          <p className="empty">{t("empty")}</p>
          <p className="muted formats">{t("formats")}</p>
        </>
      ) : (
        <p className="empty loading" role="status" aria-busy="true">
          <span className="spinner" aria-hidden="true" />
          {t("loading")}
        </p>
      )}
      <footer className="credits">
        <p>
          {t("soundCredits")}{" "}
          <a href={soundLicenseUrl} target="_blank" rel="noopener">
            {t("license")}
          </a>
        </p>
        <p>
          {t("musicFontCredits")}{" "}
          <a href={fontLicenseUrl} target="_blank" rel="noopener">
            {t("license")}
          </a>
        </p>
      </footer>
    </main>
  );
}
