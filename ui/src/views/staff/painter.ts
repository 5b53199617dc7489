// Replays the engine's drawing commands on a canvas. The numbers are an
// operation code followed by its arguments; colours, fonts and texts are
// indices into the string table (see core/notation/drawing/command_list.h).

/** The name the music font is registered under in the page. */
export const MUSIC_FONT_FAMILY = "Leland";
/** The face of the accordion's signs (SMuFL's accordion range), which Leland lacks. */
export const ACCORDION_FONT_FAMILY = "Bravura";

function isAccordionGlyph(codePoint: number): boolean {
  return codePoint >= 0xe8a0 && codePoint <= 0xe8df;
}

const ALIGN: CanvasTextAlign[] = ["left", "center", "right"];

/** The canvas calls the painter makes (a CanvasRenderingContext2D has them all). */
export type PaintTarget = Pick<
  CanvasRenderingContext2D,
  | "save"
  | "restore"
  | "translate"
  | "scale"
  | "beginPath"
  | "rect"
  | "clip"
  | "fillRect"
  | "moveTo"
  | "lineTo"
  | "quadraticCurveTo"
  | "bezierCurveTo"
  | "arc"
  | "closePath"
  | "fill"
  | "stroke"
  | "fillText"
  | "globalAlpha"
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "font"
  | "textAlign"
>;

/**
 * Draws the commands; throws on a list that is cut short or names an unknown
 * operation. A drawing sets the same few colours and fonts thousands of times:
 * they are handed to the canvas only when they change.
 */
export function paintCommands(ctx: PaintTarget, n: Float32Array, strings: readonly string[]): void {
  let i = 0;
  // What the canvas holds now, as far as this replay knows ("" for unknown).
  let fill = "";
  let font = "";
  let align = "";
  let glyphSize = -1;
  let glyphFont = "";
  const setFill = (style: string) => {
    if (style !== fill) ctx.fillStyle = fill = style;
  };
  const setFont = (f: string) => {
    if (f !== font) ctx.font = font = f;
  };
  const setAlign = (a: CanvasTextAlign) => {
    if (a !== align) ctx.textAlign = align = a;
  };
  const need = (count: number) => {
    if (i + count > n.length) throw new Error("the drawing commands are cut short");
  };
  const str = (index: number) => {
    const s = strings[index];
    if (s === undefined) throw new Error(`the drawing commands name string ${index}, which is not there`);
    return s;
  };
  while (i < n.length) {
    const op = n[i++];
    switch (op) {
      case 1:
        ctx.save();
        break;
      case 2:
        ctx.restore();
        fill = font = align = "";
        break;
      case 3:
        need(2);
        ctx.translate(n[i], n[i + 1]);
        i += 2;
        break;
      case 4:
        need(2);
        ctx.scale(n[i], n[i + 1]);
        i += 2;
        break;
      case 5:
        need(4);
        ctx.beginPath();
        ctx.rect(n[i], n[i + 1], n[i + 2], n[i + 3]);
        ctx.clip();
        i += 4;
        break;
      case 6:
        need(1);
        ctx.globalAlpha *= n[i++];
        break;
      case 7:
        need(5);
        setFill(str(n[i]));
        ctx.fillRect(n[i + 1], n[i + 2], n[i + 3], n[i + 4]);
        i += 5;
        break;
      case 8:
        ctx.beginPath();
        break;
      case 9:
        need(2);
        ctx.moveTo(n[i], n[i + 1]);
        i += 2;
        break;
      case 10:
        need(2);
        ctx.lineTo(n[i], n[i + 1]);
        i += 2;
        break;
      case 11:
        need(4);
        ctx.quadraticCurveTo(n[i], n[i + 1], n[i + 2], n[i + 3]);
        i += 4;
        break;
      case 12:
        need(6);
        ctx.bezierCurveTo(n[i], n[i + 1], n[i + 2], n[i + 3], n[i + 4], n[i + 5]);
        i += 6;
        break;
      case 13:
        need(5);
        ctx.arc(n[i], n[i + 1], n[i + 2], n[i + 3], n[i + 4]);
        i += 5;
        break;
      case 14:
        ctx.closePath();
        break;
      case 15:
        need(1);
        setFill(str(n[i++]));
        ctx.fill();
        break;
      case 16:
        need(2);
        ctx.strokeStyle = str(n[i]);
        ctx.lineWidth = n[i + 1];
        ctx.stroke();
        i += 2;
        break;
      case 17:
        need(6);
        setFont(str(n[i + 1]));
        setFill(str(n[i + 2]));
        setAlign(ALIGN[n[i + 3]] ?? "left");
        ctx.fillText(str(n[i]), n[i + 4], n[i + 5]);
        i += 6;
        break;
      case 18:
        need(5);
        if (isAccordionGlyph(n[i])) {
          setFont(`${n[i + 1]}px ${ACCORDION_FONT_FAMILY}`);
        } else {
          if (n[i + 1] !== glyphSize) {
            glyphSize = n[i + 1];
            glyphFont = `${glyphSize}px ${MUSIC_FONT_FAMILY}`;
          }
          setFont(glyphFont);
        }
        setFill(str(n[i + 2]));
        setAlign("left");
        ctx.fillText(String.fromCodePoint(n[i]), n[i + 3], n[i + 4]);
        i += 5;
        break;
      default:
        throw new Error(`unknown drawing operation ${op}`);
    }
  }
}
