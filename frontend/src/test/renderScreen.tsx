import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../auth/authContext';
import { BackendContext } from '../hooks/useBackend';
import { fakeBackend, type Answers } from './fakeBackend';
import { ada } from './fixtures';

/** One screen of the signed-in frame over a stand-in back-end, signed in as Ada unless told. */
export function renderScreen(
  ui: ReactNode,
  answers: Answers,
  account: Partial<AuthContextValue> = {},
) {
  const fake = fakeBackend(answers);
  const auth: AuthContextValue = {
    isAuthenticated: true,
    user: ada,
    isLoading: false,
    error: null,
    memberships: [],
    currentOrg: null,
    switchingOrg: false,
    loginWithGoogle: vi.fn(() => Promise.resolve()),
    loginWithMicrosoft: vi.fn(() => Promise.resolve()),
    logout: vi.fn(() => Promise.resolve()),
    switchOrg: vi.fn(() => Promise.resolve()),
    ...account,
  };
  const rendered = render(
    <BackendContext value={fake.backend}>
      <AuthContext value={auth}>{ui}</AuthContext>
    </BackendContext>,
  );
  return { fake, auth, ...rendered };
}
