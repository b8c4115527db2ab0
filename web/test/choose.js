// Picks an option of a <select> as a user would. happy-dom's ":checked" does not match selected
// options, and the pages' value binding reads the chosen option through it, so the select's
// ":checked" query is answered from its selected options.
import { fireEvent } from '@testing-library/svelte';

export async function choose(select, value) {
  if (!select.__checkedPatched) {
    const query = select.querySelector.bind(select);
    select.querySelector = (selector) => (selector === ':checked' ? (select.selectedOptions[0] ?? null) : query(selector));
    select.__checkedPatched = true;
  }
  for (const option of select.options) option.selected = option.value === value;
  await fireEvent.change(select);
}
