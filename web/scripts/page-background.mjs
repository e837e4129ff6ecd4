// The page's background colour in its light and its dark scheme, read from the theme itself
// (src/styles/index.css), so that the window around the page is painted with the very colours
// the stylesheet gives the page: the light set's --background on :root, and the dark set's.
import { readFileSync } from 'node:fs';

function hslToRgb(triplet) {
  const match = /^\s*([\d.]+)\s+([\d.]+)%\s+([\d.]+)%\s*$/.exec(triplet);
  if (!match) throw new Error(`--background is not an HSL triplet: ${triplet}`);
  const [h, s, l] = [Number(match[1]), Number(match[2]) / 100, Number(match[3]) / 100];
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - c / 2;
  const [r, g, b] =
    h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x] : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
  return [r, g, b].map((v) => Math.round((v + m) * 255));
}

export function pageBackground(cssFile) {
  const css = readFileSync(cssFile, 'utf8');
  const darkSet = css.indexOf('@variant dark-set');
  const found = [...css.matchAll(/--background:\s*([^;]+);/g)];
  const light = found.filter((m) => m.index < darkSet);
  const dark = found.filter((m) => m.index > darkSet);
  if (darkSet < 0 || light.length !== 1 || dark.length !== 1)
    throw new Error(`${cssFile}: expected one --background in the light set and one in the dark set`);
  return { light: hslToRgb(light[0][1]), dark: hslToRgb(dark[0][1]) };
}
