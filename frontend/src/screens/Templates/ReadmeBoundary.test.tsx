import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ReadmeBoundary } from './ReadmeBoundary';

function Broken(): never {
  throw new Error('Maximum call stack size exceeded');
}

describe('ReadmeBoundary', () => {
  it('keeps a readme that fails to render inside its own card', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <div>
        <h3>Gallery</h3>
        <ReadmeBoundary>
          <Broken />
        </ReadmeBoundary>
      </div>,
    );
    quiet.mockRestore();

    expect(screen.getByText('This readme could not be shown')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Gallery' })).toBeTruthy();
  });
});
