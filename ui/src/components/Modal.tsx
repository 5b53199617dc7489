import type { ReactNode } from "react";

/** The modal frame: a backdrop over the whole window with a centred dialog box. */
export function Modal({ narrow, label, children }: { narrow?: boolean; label: string; children: ReactNode }) {
  return (
    <div className="backdrop">
      <div className={narrow ? "dialog narrow" : "dialog"} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
