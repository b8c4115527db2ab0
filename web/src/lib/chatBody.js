// A chat message body as text and link parts; the view builds text nodes and links from them,
// never HTML. An address runs from "http://" or "https://" to the next blank; its trailing
// punctuation is shown after the link as text.

const ADDRESS = /https?:\/\/\S+/g;
const TRAILING = /[.,!?;:)\]]+$/;

export function splitChatBody(text) {
  const body = typeof text === 'string' ? text : '';
  const parts = [];
  const pushText = (t) => {
    if (t === '') return;
    const last = parts[parts.length - 1];
    if (last?.kind === 'text') last.text += t;
    else parts.push({ kind: 'text', text: t });
  };
  let at = 0;
  for (const m of body.matchAll(ADDRESS)) {
    pushText(body.slice(at, m.index));
    const tail = TRAILING.exec(m[0]);
    const href = tail ? m[0].slice(0, tail.index) : m[0];
    if (/^https?:\/\/.+/.test(href)) parts.push({ kind: 'link', href });
    else pushText(href);
    pushText(tail ? tail[0] : '');
    at = m.index + m[0].length;
  }
  pushText(body.slice(at));
  return parts;
}

// Appends the parts to `parent` as text nodes and links (opened by `onopen`, not navigated).
export function renderChatBody(parent, text, onopen) {
  const doc = parent.ownerDocument;
  parent.replaceChildren();
  for (const part of splitChatBody(text)) {
    if (part.kind === 'text') {
      parent.append(doc.createTextNode(part.text));
    } else {
      const a = doc.createElement('a');
      a.href = part.href;
      a.textContent = part.href;
      a.rel = 'noopener noreferrer';
      a.addEventListener('click', (event) => {
        event.preventDefault();
        onopen?.(part.href);
      });
      parent.append(a);
    }
  }
}
