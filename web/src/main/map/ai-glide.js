// Live AI creatures shown 40 s late: a short history of samples per creature and the place of
// each at the display time, so markers glide between the 3 s polls.

export const DISPLAY_DELAY_MS = 40_000;
export const FORGET_AFTER_MS = 46_000;
export const HOLD_LAST_MS = 6000;
export const MAX_CREATURES = 5000;

export class AiHistory {
  // id -> {species, samples [{t, x, y}]}
  creatures = new Map();

  // One poll at time t. Answers the ids that were added and removed.
  sample(list, t) {
    const added = [];
    for (const c of Array.isArray(list) ? list : []) {
      if (!c || c.id == null || !Number.isFinite(c.px) || !Number.isFinite(c.py)) continue;
      const id = String(c.id);
      let entry = this.creatures.get(id);
      if (!entry) {
        if (this.creatures.size >= MAX_CREATURES) continue;
        entry = { species: typeof c.species === 'string' ? c.species : '', samples: [] };
        this.creatures.set(id, entry);
        added.push(id);
      }
      entry.samples.push({ t, x: c.px, y: c.py });
    }
    const removed = [];
    for (const [id, entry] of this.creatures) {
      const s = entry.samples;
      while (s.length > 2 && s[1].t <= t - DISPLAY_DELAY_MS) s.shift();
      if (s[s.length - 1].t < t - FORGET_AFTER_MS) {
        this.creatures.delete(id);
        removed.push(id);
      }
    }
    return { added, removed };
  }

  // The place of a creature at display time d, or null when its marker stays where it is.
  placeAt(id, d) {
    const s = this.creatures.get(id)?.samples;
    if (!s || s.length === 0) return null;
    if (d <= s[0].t) return { x: s[0].x, y: s[0].y };
    for (let i = 1; i < s.length; i++) {
      if (d <= s[i].t) {
        const a = s[i - 1];
        const b = s[i];
        const f = b.t === a.t ? 1 : (d - a.t) / (b.t - a.t);
        return { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f };
      }
    }
    const last = s[s.length - 1];
    return d - last.t <= HOLD_LAST_MS ? { x: last.x, y: last.y } : null;
  }

  // Whether the place of a creature can still change while display time runs on from d without
  // a new sample: only between its first and last samples.
  glidesAfter(id, d) {
    const s = this.creatures.get(id)?.samples;
    return !!s && s.length >= 2 && d < s[s.length - 1].t;
  }
}
