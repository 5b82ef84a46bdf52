import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { GetAuthStatus } from './api';
import { App } from './App';
import type { AuthStatus } from './records';

vi.mock('./api', () => ({ GetAuthStatus: vi.fn() }));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

afterEach(() => {
  vi.mocked(GetAuthStatus).mockReset();
});

const signedIn: AuthStatus = {
  isAuthenticated: true,
  user: {
    user_id: 'u1',
    email: 'ada@example.com',
    name: 'Ada Lovelace',
    organization_id: 'o1',
    org_role: 'owner',
  },
};

describe('App', () => {
  it.each([
    { answer: signedIn, shows: ['Signed in', 'Ada Lovelace'] },
    { answer: { isAuthenticated: false }, shows: ['Not signed in.'] },
  ])('shows "Loading…" until the back-end answers, then $shows', async ({ answer, shows }) => {
    const pending = deferred<AuthStatus>();
    vi.mocked(GetAuthStatus).mockReturnValue(pending.promise);
    render(<App />);
    expect(screen.getByText('Loading…')).toBeTruthy();

    pending.resolve(answer);

    expect(await screen.findByText(shows[0])).toBeTruthy();
    expect(screen.queryByText('Loading…')).toBeNull();
    for (const text of shows) expect(screen.getByText(text)).toBeTruthy();
  });

  it('shows the failure text unchanged and can ask again', async () => {
    vi.mocked(GetAuthStatus)
      .mockRejectedValueOnce(new Error('not implemented: GetAuthStatus'))
      .mockResolvedValueOnce({ isAuthenticated: false });
    render(<App />);

    expect((await screen.findByRole('alert')).textContent).toBe('not implemented: GetAuthStatus');

    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Not signed in.')).toBeTruthy();
  });
});
