import { useEffect, useRef, useState, type ReactNode } from "react";

interface DropdownProps {
  label: ReactNode;
  title?: string;
  disabled?: boolean;
  className?: string;
  menuClassName?: string;
  /** Builds the menu; `close` closes it. */
  children: (close: () => void) => ReactNode;
}

/** A toolbar button that drops a menu 6 px below it; a press outside or Escape closes it. */
export function Dropdown({ label, title, disabled, className, menuClassName, children }: DropdownProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPointer = (e: PointerEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    // Capture phase: the menu closes before any other handler sees the press.
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);
  return (
    <div className={`dropdown ${className ?? ""}`} ref={root}>
      <button
        type="button"
        className={`btn${open ? " on" : ""}`}
        title={title ?? (typeof label === "string" ? label : undefined)}
        disabled={disabled}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="dropdown-label">{label}</span> ▾
      </button>
      {open && (
        <div className={`dropdown-menu ${menuClassName ?? ""}`} role="menu">
          {children(() => setOpen(false))}
        </div>
      )}
    </div>
  );
}

/** One entry of a dropdown menu: closes the menu, then acts. */
export function MenuItem(props: { close: () => void; onSelect: () => void; disabled?: boolean; title?: string; children: ReactNode }) {
  const { close, onSelect, disabled, title, children } = props;
  return (
    <button
      type="button"
      className="btn menu-item"
      disabled={disabled}
      title={title}
      onClick={() => {
        close();
        onSelect();
      }}
    >
      {children}
    </button>
  );
}
