import { useSyncExternalStore } from 'react';

// The brand colour as a value, for what cannot read the page's CSS variables (an icon drawn
// as an image). It changes with the theme, which is a class on the root element.

function subscribe(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
  return () => observer.disconnect();
}

function brandColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--brand').trim();
}

/** The brand colour of the theme on the page now ("" where none is set). */
export function useBrandColour(): string {
  return useSyncExternalStore(subscribe, brandColour);
}
