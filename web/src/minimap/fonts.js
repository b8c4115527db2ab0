// Font stacks of the minimap's canvas texts.
export const FONT = '"Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif';
export const EMOJI_FONT = '"Segoe UI Emoji", "Noto Color Emoji", sans-serif';
