import { Component, type ReactNode } from 'react';

/**
 * Keeps a readme that fails to render to its own card: the card says so, and the gallery and
 * the rest of the page stay as they are.
 */
export class ReadmeBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (this.state.failed) {
      return <p className="text-xs text-fg-muted">This readme could not be shown</p>;
    }
    return this.props.children;
  }
}
