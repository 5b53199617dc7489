export const PRODUCT_NAME = "Velmora";

/** The window's title: the project's name, marked with "*" while it has unsaved changes; the product alone without a project. */
export function windowTitle(projectName: string | null, edited: boolean): string {
  if (projectName === null) return PRODUCT_NAME;
  return `${edited ? "*" : ""}${projectName || PRODUCT_NAME} — ${PRODUCT_NAME}`;
}
