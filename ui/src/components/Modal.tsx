import { useLayoutEffect, useRef, type ReactNode } from "react";

/** Open dialogs, the last on top: only that one answers the keyboard. */
const openDialogs: symbol[] = [];

function ownsEnter(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest("textarea, select, button, a[href]")) return true;
  // A text field of a form: the form's own submit confirms.
  return target instanceof HTMLInputElement && target.form !== null && !["checkbox", "radio"].includes(target.type);
}

/**
 * The modal frame: a backdrop over the whole window with a centred dialog
 * box. Escape and a click on the backdrop cancel (unless `onCancel` is undefined);
 * Enter confirms with the dialog's primary button, unless the focused control
 * takes Enter itself (a text area, a list, a button, a form's field).
 */
export function Modal({
  narrow,
  label,
  children,
  onCancel,
}: {
  narrow?: boolean;
  label: string;
  children: ReactNode;
  /** Every dialog says how it is cancelled; undefined while it cannot be (a send in progress). */
  onCancel: (() => void) | undefined;
}) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const pressedOnBackdrop = useRef(false);

  // Before the first paint: a key pressed as soon as the dialog shows already reaches it.
  useLayoutEffect(() => {
    const id = Symbol("dialog");
    openDialogs.push(id);
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const field = box.current?.querySelector<HTMLElement>('input[type="text"]:not([disabled]), textarea:not([disabled])');
    (field ?? box.current)?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== id || e.defaultPrevented || e.isComposing) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        cancel.current?.();
      } else if (e.key === "Enter" && !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey && !ownsEnter(e.target)) {
        const primary = box.current?.querySelector<HTMLButtonElement>(".buttons .btn.primary");
        if (primary && !primary.disabled) {
          e.preventDefault();
          primary.click();
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      openDialogs.splice(openDialogs.indexOf(id), 1);
      if (before?.isConnected) before.focus({ preventScroll: true });
    };
  }, []);

  return (
    <div
      className="backdrop"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        // Both ends of the click on the backdrop itself: a text selection dragged out of a field does not cancel.
        if (e.target === e.currentTarget && pressedOnBackdrop.current) cancel.current?.();
        pressedOnBackdrop.current = false;
      }}
    >
      <div ref={box} tabIndex={-1} className={narrow ? "dialog narrow" : "dialog"} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
