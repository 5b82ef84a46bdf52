import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AuthStatus } from '../../records';
import { deferred } from '../../test/fakeBackend';
import { engines, portal, signedIn, signedOut } from '../../test/fixtures';
import { renderApp } from '../../test/renderApp';

describe('AppGate', () => {
  it.each([
    {
      answer: signedOut,
      shows: () => screen.findByRole('heading', { name: 'Sign in to Morvek' }),
    },
    {
      answer: signedIn(),
      shows: () => screen.findByRole('navigation', { name: 'Main' }),
    },
  ])(
    'shows "Loading…" until the first answer ($answer.isAuthenticated), then its screen',
    async ({ answer, shows }) => {
      const status = deferred<AuthStatus>();
      renderApp({ GetAuthStatus: () => status.promise, GetPortalContext: portal([engines]) });
      expect(screen.getByText('Loading…')).toBeTruthy();

      await act(async () => {
        status.resolve(answer);
        await status.promise;
      });

      expect(await shows()).toBeTruthy();
      expect(screen.queryByText('Loading…')).toBeNull();
    },
  );
});
