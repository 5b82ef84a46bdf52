import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ada, engines, portal, signedIn } from '../../test/fixtures';
import { renderApp } from '../../test/renderApp';

async function renderFrame(user = ada) {
  const rendered = renderApp({
    GetAuthStatus: signedIn(user),
    GetPortalContext: portal([engines]),
    Logout: () => undefined,
    GetTemplates: [],
    GetDevHomeDir: '/home/ada/morvek-development',
    GetAuthServiceURL: 'https://platform.example.test',
    GetAPITokens: [],
    GetTrackedProcesses: [],
  });
  await screen.findByRole('navigation', { name: 'Main' });
  return rendered;
}

function openUserMenu(name: string) {
  fireEvent.keyDown(screen.getByRole('button', { name: new RegExp(name) }), { key: 'Enter' });
  return screen.getByRole('menu');
}

const currentView = () =>
  screen.getAllByRole('button').find((button) => button.getAttribute('aria-current') === 'page')
    ?.textContent;

describe('AppShell', () => {
  it('starts on Projects and moves between the views from the sidebar and the user menu', async () => {
    await renderFrame();
    expect(currentView()).toBe('Projects');
    expect(await screen.findByRole('heading', { name: 'Welcome back, Ada' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Templates' }));
    expect(currentView()).toBe('Templates');
    expect(await screen.findByRole('heading', { name: 'App templates' })).toBeTruthy();

    fireEvent.click(
      within(openUserMenu('Ada Lovelace')).getByRole('menuitem', { name: 'Settings' }),
    );
    expect(screen.queryByRole('menu')).toBeNull();
    expect(currentView()).toBe('Settings');
    expect(await screen.findByRole('heading', { name: 'Settings' })).toBeTruthy();
  });

  it('shows "User" and initials from the e-mail for a user without a name', async () => {
    await renderFrame({ ...ada, name: '', email: 'grace@example.com' });

    const trigger = screen.getByRole('button', { name: /grace@example\.com/ });
    expect(trigger.textContent).toBe('GUsergrace@example.com');
  });

  it('chooses the theme in the user menu, which stays open, and signs out', async () => {
    const { fake } = await renderFrame();
    const menu = openUserMenu('Ada Lovelace');
    const themes = within(menu).getByRole('group', { name: 'Theme' });
    const radios = within(themes).getAllByRole('menuitemradio');
    const checked = () => radios.map((radio) => radio.getAttribute('aria-checked'));
    expect(radios.map((radio) => radio.textContent)).toEqual(['Auto', 'Light', 'Dark']);
    expect(checked()).toEqual(['true', 'false', 'false']);

    fireEvent.click(radios[2]);

    expect(checked()).toEqual(['false', 'false', 'true']);
    expect(localStorage.getItem('morvek.theme')).toBe('dark');
    expect(fake.callsOf('SetThemePreference').at(-1)?.args).toEqual(['dark']);
    expect(screen.getByRole('menu')).toBe(menu);

    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Sign out' }));
    expect(fake.callNames()).toContain('Logout');
  });
});
