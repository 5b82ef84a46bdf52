import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AuthContext, type AuthContextValue } from '../../auth/authContext';
import type { Membership } from '../../records';
import { ada, engines, looms } from '../../test/fixtures';
import { OrgSwitcher } from './OrgSwitcher';

function renderSwitcher(memberships: Membership[], overrides: Partial<AuthContextValue> = {}) {
  const switchOrg = vi.fn(() => Promise.resolve());
  const auth: AuthContextValue = {
    isAuthenticated: true,
    user: ada,
    isLoading: false,
    error: null,
    memberships,
    currentOrg: engines.organization,
    switchingOrg: false,
    loginWithGoogle: vi.fn(),
    loginWithMicrosoft: vi.fn(),
    logout: vi.fn(),
    switchOrg,
    ...overrides,
  };
  render(
    <AuthContext value={auth}>
      <OrgSwitcher />
    </AuthContext>,
  );
  return { switchOrg, button: screen.getByRole('button', { name: /Analytical Engines/ }) };
}

const hasChevron = (button: HTMLElement) =>
  button.querySelector('.lucide-chevrons-up-down') !== null;

describe('OrgSwitcher', () => {
  it('shows a single organisation without a chevron, and it cannot be opened', () => {
    const { button } = renderSwitcher([engines]);

    expect(button.textContent).toBe('AAnalytical Engines');
    expect(hasChevron(button)).toBe(false);
    expect(button.hasAttribute('disabled')).toBe(true);
    expect(button.hasAttribute('aria-haspopup')).toBe(false);
  });

  it('offers every organisation and switches only to another one', () => {
    const { button, switchOrg } = renderSwitcher([looms, engines]);
    expect(hasChevron(button)).toBe(true);

    fireEvent.keyDown(button, { key: 'Enter' });
    expect(screen.getByText('Organizations')).toBeTruthy();
    const items = screen.getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual([
      'JJacquard Loomsmember',
      'AAnalytical Enginesowner',
    ]);

    fireEvent.click(items[1]);
    expect(switchOrg).not.toHaveBeenCalled();

    fireEvent.keyDown(button, { key: 'Enter' });
    fireEvent.click(screen.getAllByRole('menuitem')[0]);
    expect(switchOrg.mock.calls).toEqual([['org-looms']]);
  });

  it('cannot be used while a switch runs', () => {
    const { button } = renderSwitcher([looms, engines], { switchingOrg: true });
    expect(button.hasAttribute('disabled')).toBe(true);
  });
});
