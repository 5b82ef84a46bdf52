/** What a card's readme area shows until the readme is ready to be drawn. */
export function ReadmeLoading() {
  return <p className="text-xs text-fg-muted">Loading readme…</p>;
}
