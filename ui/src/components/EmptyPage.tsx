import fontLicenseUrl from "@vexflow-fonts/leland/LICENSE.txt?url";
import soundLicense from "../assets/sound-license.md?raw";
import { useT } from "./context";

function openSoundLicense() {
  const url = URL.createObjectURL(new Blob([soundLicense], { type: "text/plain;charset=utf-8" }));
  window.open(url, "_blank", "noopener");
}

/** Shown without a project: how to start, and the credits of the sound and the music font. */
export function EmptyPage() {
  const { t } = useT();
  return (
    <main className="empty-page">
      <p className="empty">{t("empty")}</p>
      <footer className="credits">
        <p>
          {t("soundCredits")}{" "}
          <a href="#" onClick={(e) => (e.preventDefault(), openSoundLicense())}>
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
