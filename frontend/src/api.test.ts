import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from './api';
import { call } from './backend';

vi.mock('./backend', () => ({ call: vi.fn() }));

afterEach(() => {
  vi.mocked(call).mockReset();
});

describe('operation stubs', () => {
  it.each([
    ['GetTemplates', () => api.GetTemplates()],
    ['GetAPITokens', () => api.GetAPITokens()],
    ['GetCodeTools', () => api.GetCodeTools()],
    ['RunCodeTool', () => api.RunCodeTool('cursor', '/p')],
    ['GetTrackedProcesses', () => api.GetTrackedProcesses()],
    ['GetRecentProjects', () => api.GetRecentProjects()],
  ])('%s resolves with [] when the back-end sends null', async (name, invoke) => {
    vi.mocked(call).mockResolvedValue(null);
    await expect(invoke()).resolves.toEqual([]);
    expect(vi.mocked(call).mock.lastCall?.[0]).toBe(name);
  });

  it('fills the lists inside records that the back-end sent as null', async () => {
    vi.mocked(call).mockResolvedValueOnce({ projectDir: '/p', envVars: null, steps: null });
    await expect(api.PrepareInstallation(3, 'demo')).resolves.toEqual({
      projectDir: '/p',
      envVars: [],
      steps: [],
    });
    expect(call).toHaveBeenLastCalledWith('PrepareInstallation', 3, 'demo');

    const user = { id: 'u', name: 'A', email: 'a@x' };
    vi.mocked(call).mockResolvedValueOnce({ user, memberships: null, default_org_id: '' });
    await expect(api.GetPortalContext()).resolves.toEqual({
      user,
      memberships: [],
      default_org_id: '',
    });
  });

  it('passes a rejection through unchanged', async () => {
    const failure = new Error('not authenticated');
    vi.mocked(call).mockRejectedValue(failure);
    await expect(api.GetAPITokens()).rejects.toBe(failure);
  });
});
